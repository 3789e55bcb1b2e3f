#pragma once

#include "zu/testing/ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>

namespace zutest
{

// A program started as a user starts it in a terminal: the foreground job of a session whose
// terminal is a pseudo-terminal this process holds the other side of. Its keys go in as a terminal
// sends them: the terminal's line discipline turns Ctrl-C and Ctrl-\ into SIGINT and SIGQUIT for
// the whole foreground process group; closing the terminal hangs the session up (SIGHUP to its
// leader, the program). The program starts with the end signals as a terminal's shell gives them
// to a job: none blocked, none ignored. What it writes is kept. It is a ChildProcess started as a
// Program with the terminal, whose watchdog kills its process group when it has not ended within
// the time (a generous one: it catches a hang, never a slow machine).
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
    bool press(char key) const;

    // What it wrote to the terminal so far.
    std::string output() const { return output_.text(); }

    // Until what it wrote holds text; false when the watchdog of eventually ran out first.
    bool waitFor(const std::string& text) const;

    // Closes the terminal, as a user closes its window: the session is hung up.
    void close();

    // Waits for it to end and says how it ended. Once ended, the same again.
    const ChildEnd& end();

private:
    int terminal_ = -1;
    ChildEnd end_;
    KeptOutput output_;
    std::unique_ptr<ChildProcess> child_;
};

} // namespace zutest
