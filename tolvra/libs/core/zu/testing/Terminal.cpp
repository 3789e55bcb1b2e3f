/*
 * Runs a program on a pseudo-terminal: keys are written to the side held here, and output_
 * collects what comes back for press and waitFor to search. A failed setup leaves no child, and
 * end then returns the reason kept in end_.
 */
#include "zu/testing/Terminal.h"

#include "zu/testing/Eventually.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zutest
{

TerminalProgram::TerminalProgram(Program program, std::chrono::seconds watchdog)
{
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name =
        terminal_ >= 0 && grantpt(terminal_) == 0 && unlockpt(terminal_) == 0 ? ptsname(terminal_) : nullptr;
    if (!name)
    {
        end_.why = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    program.terminal = name;
    child_ = std::make_unique<ChildProcess>(program, watchdog);
    if (child_->pid() > 0)
        output_.start(terminal_);
}

TerminalProgram::~TerminalProgram()
{
    // Killed first so that end does not wait out a running program; closed last because end still
    // drains the terminal.
    if (child_)
        child_->kill();
    end();
    close();
}

bool TerminalProgram::press(char key) const
{
    // Flipping bit 0x40 gives the letter shown: 0x03 becomes 0x43, so Ctrl-C is looked for as
    // "^C".
    const std::string echo = {'^', static_cast<char>(key ^ 0x40)};
    const auto echoes = [&]
    {
        const std::string text = output();
        std::size_t count = 0;
        for (std::size_t at = text.find(echo); at != std::string::npos; at = text.find(echo, at + 1))
            ++count;
        return count;
    };
    // Counted before the key goes in, as the output may already hold the same echo.
    const std::size_t before = echoes();
    return terminal_ >= 0 && detail::writeAll(terminal_, std::string(1, key)) &&
           eventually([&] { return echoes() > before; });
}

bool TerminalProgram::waitFor(const std::string& text) const
{
    return eventually([&] { return output().find(text) != std::string::npos; });
}

void TerminalProgram::close()
{
    if (terminal_ < 0)
        return;
    // The reader stops before its descriptor is closed, since the number may be reused.
    output_.stop();
    ::close(terminal_);
    terminal_ = -1;
}

const ChildEnd& TerminalProgram::end()
{
    if (!child_)
        return end_;
    end_ = child_->end();
    // What it wrote that the reader has not taken yet.
    if (terminal_ >= 0)
        output_.finish();
    end_.said = output();
    return end_;
}

} // namespace zutest
