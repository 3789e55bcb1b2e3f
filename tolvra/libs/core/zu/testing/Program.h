#pragma once

#include "zu/testing/Pipes.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zutest
{

// A program a ChildProcess starts: its path (or a name looked up in PATH, as a shell does) first,
// then its arguments; the variables set in its environment over this process's ("NAME=value"), or
// left out of it ("NAME"). It has the end signals as a user's shell gives them to a job, whatever
// this process does with them: none blocked, none ignored. With a terminal (a pseudo-terminal's
// name) it is started as a user starts a program in one: it leads a session of its own whose
// controlling terminal that is, its standard input, output and error.
struct Program
{
    // Where what it writes on its standard output goes.
    enum class Output
    {
        TOLD,         // to this process: nextLine(), and what is left with its end (ChildEnd::said)
        KEPT,         // read as it comes by a thread of this process, so that it never waits for a
                      // reader while the case does other work (a Qt event loop): saidSoFar(), and
                      // all of it with its end
        THIS_PROCESS, // this process's own standard output, as from the shell that started it
    };

    Program(std::vector<std::string> arguments, std::vector<std::string> environment = {},
            std::string terminal = {})
        : arguments(std::move(arguments)), environment(std::move(environment)), terminal(std::move(terminal))
    {
    }

    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string terminal;
    Output output = Output::TOLD;
    // Its standard error goes where its output goes (TOLD, KEPT); else it is this process's.
    bool errorsWithOutput = false;
    // Sent to it when the thread of this process that started it ends first (a test program that
    // crashed): for a program that would outlive the case otherwise, a server.
    int parentDeathSignal = 0;
};

namespace detail
{

// A program's start, all of it made before the fork: the fork then only moves descriptors and
// starts it, safe calls alone, as in a process whose other threads run.
class ProgramStart
{
public:
    explicit ProgramStart(const Program& program);
    // Its words are pointed to from within.
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // In the fork: the program started with its standard files from and to the parent (the lines
    // told to it, what it says), or the terminal's; the error when it cannot start is told on
    // thrown.
    [[noreturn]] void run(const ParentEnds& parent, int thrown) const;

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    // A pseudo-terminal's name, or empty.
    std::string terminal_;
    // Its standard output to the parent's pipe; else the parent's own.
    bool outputToParent_;
    bool errorsWithOutput_;
    int parentDeathSignal_;
    pid_t parent_;
};

} // namespace detail

} // namespace zutest
