#pragma once

#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>

namespace zutest
{

// A program started as a user starts it in a terminal: the foreground job of a session whose
// terminal is a pseudo-terminal this process holds the other side of. Its keys go in as a terminal
// sends them: the terminal's line discipline turns Ctrl-C and Ctrl-\ into SIGINT and SIGQUIT for
// the whole foreground process group; closing the terminal hangs the session up (SIGHUP to its
// leader, the program). The program starts with the end signals as a terminal's shell gives them
// to a job: none blocked, none ignored. What it writes is kept. It is a ChildProcess (Processes.h)
// started as a Program with the terminal, whose watchdog kills its process group when it has not
// ended within the time (a generous one: it catches a hang, never a slow machine).
class TerminalProgram
{
public:
    static constexpr char ctrlC = '\x03';
    static constexpr char ctrlBackslash = '\x1c';

    // program.terminal is this one's; program.arguments[0] is the program's path.
    explicit TerminalProgram(Program program, std::chrono::seconds watchdog = std::chrono::seconds(300));
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Its id, the session's and its process group's; not positive when it did not start.
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    // Presses a control key (ctrlC, ctrlBackslash) and waits until the terminal has acted on it: it
    // echoes the key ("^C") once it has sent its signal. False when that never came (the watchdog of
    // eventually ran out).
    bool press(char key) const
    {
        const std::string echo = {'^', static_cast<char>(key ^ 0x40)};
        const auto echoes = [&]
        {
            const std::string text = output();
            std::size_t count = 0;
            for (std::size_t at = text.find(echo); at != std::string::npos; at = text.find(echo, at + 1))
                ++count;
            return count;
        };
        const std::size_t before = echoes();
        return terminal_ >= 0 && detail::writeAll(terminal_, std::string(1, key)) &&
               eventually([&] { return echoes() > before; });
    }

    // What it wrote to the terminal so far.
    std::string output() const { return output_.text(); }

    // Until what it wrote holds text; false when the watchdog of eventually ran out first.
    bool waitFor(const std::string& text) const
    {
        return eventually([&] { return output().find(text) != std::string::npos; });
    }

    // Closes the terminal, as a user closes its window: the session is hung up.
    void close();

    // Waits for it to end and says how it ended. Once ended, the same again.
    const ChildEnd& end();

private:
    int terminal_ = -1;
    ChildEnd end_;
    detail::KeptOutput output_;
    std::unique_ptr<ChildProcess> child_;
};

inline TerminalProgram::TerminalProgram(Program program, std::chrono::seconds watchdog)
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

inline TerminalProgram::~TerminalProgram()
{
    if (child_)
        child_->kill();
    end();
    close();
}

inline void TerminalProgram::close()
{
    if (terminal_ < 0)
        return;
    output_.stop();
    ::close(terminal_);
    terminal_ = -1;
}

inline const ChildEnd& TerminalProgram::end()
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
