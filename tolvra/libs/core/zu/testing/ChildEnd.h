#pragma once

#include <chrono>
#include <string>

namespace zutest
{

// How a child process ended.
struct ChildEnd
{
    enum How
    {
        NOT_STARTED, // no pipe, no process, or no wait for it: why says
        EXITED,      // status is its exit status
        SIGNALLED,   // status is the signal that ended it (a crash, an abort, a kill)
        THREW,       // its function threw: why holds the exception's text
        HUNG,        // the watchdog killed it
    };
    How how = NOT_STARTED;
    int status = 0;
    // What it wrote to its parent after the lines its parent read.
    std::string said;
    // How it ended, for people: "exited with status 1", "ended by SIGSEGV (Segmentation fault)".
    std::string why;

    bool exitedWith(int code) const { return how == EXITED && status == code; }
};

namespace detail
{

// How a process ended, as the wait's status says, or hung when its watchdog of that time killed it.
void describeEnd(ChildEnd& end, int status, bool hung, std::chrono::seconds watchdog);

} // namespace detail

} // namespace zutest
