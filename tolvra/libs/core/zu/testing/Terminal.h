#pragma once

#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <vector>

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
    std::string output() const
    {
        std::lock_guard<std::mutex> held(lock_);
        return output_;
    }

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
    void readOutput();
    void stopReading();
    // What it wrote that the reader has not taken yet, once it has ended.
    void drainOutput();

    int terminal_ = -1;
    int stopReading_ = -1;
    ChildEnd end_;
    mutable std::mutex lock_;
    std::string output_;
    std::thread reader_;
    std::unique_ptr<ChildProcess> child_;
};

inline TerminalProgram::TerminalProgram(Program program, std::chrono::seconds watchdog)
{
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name =
        terminal_ >= 0 && grantpt(terminal_) == 0 && unlockpt(terminal_) == 0 ? ptsname(terminal_) : nullptr;
    stopReading_ = eventfd(0, EFD_CLOEXEC);
    if (!name || stopReading_ < 0)
    {
        end_.why = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    program.terminal = name;
    child_ = std::make_unique<ChildProcess>(program, watchdog);
    if (child_->pid() > 0)
        reader_ = std::thread([this] { readOutput(); });
}

inline TerminalProgram::~TerminalProgram()
{
    if (child_)
        child_->kill();
    end();
    close();
    if (stopReading_ >= 0)
        ::close(stopReading_);
}

inline void TerminalProgram::readOutput()
{
    pollfd waiting[] = {{terminal_, POLLIN, 0}, {stopReading_, POLLIN, 0}};
    char piece[4096];
    for (;;)
    {
        if (::poll(waiting, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waiting[1].revents != 0)
            return;
        const ssize_t got = ::read(terminal_, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        // The other side closed by every process that had it (EIO).
        if (got <= 0)
            return;
        std::lock_guard<std::mutex> held(lock_);
        output_.append(piece, static_cast<std::size_t>(got));
    }
}

inline void TerminalProgram::stopReading()
{
    if (!reader_.joinable())
        return;
    eventfd_write(stopReading_, 1);
    reader_.join();
}

inline void TerminalProgram::drainOutput()
{
    if (terminal_ < 0)
        return;
    stopReading();
    const int flags = fcntl(terminal_, F_GETFL);
    fcntl(terminal_, F_SETFL, flags | O_NONBLOCK);
    const std::string rest = detail::readAll(terminal_);
    fcntl(terminal_, F_SETFL, flags);
    std::lock_guard<std::mutex> held(lock_);
    output_ += rest;
}

inline void TerminalProgram::close()
{
    if (terminal_ < 0)
        return;
    stopReading();
    ::close(terminal_);
    terminal_ = -1;
}

inline const ChildEnd& TerminalProgram::end()
{
    if (!child_)
        return end_;
    end_ = child_->end();
    drainOutput();
    end_.said = output();
    return end_;
}

} // namespace zutest
