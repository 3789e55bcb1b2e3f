#pragma once

#include "zu/testing/Pipes.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace zutest
{

namespace detail
{

// A process forked from this one that leads a process group, with the ends of three pipes to it:
// what it says, the lines it is told, and what it threw (or why its program did not start). Or a
// process this one adopted as the reaper of its orphans, with no pipe. It is waited for only here,
// so that its id is never another's while it is signalled.
class StartedChild
{
public:
    // The process group the child leads: one of its own, or that of a session it makes itself.
    enum class Group
    {
        OWN,
        SESSION,
    };
    // Runs in the child with its ends of the pipes; the child exits when it returns.
    using InChild = std::function<void(const ParentEnds& parent, int thrown)>;

    StartedChild() = default;
    ~StartedChild() { forget(); }
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    // Forks and runs inChild in the child. Empty, or why there is no child.
    std::string start(const InChild& inChild, Group group);
    void adopt(pid_t pid) { pid_ = pid; }
    // Closes the pipes and forgets the process, which has been waited for: a start that failed.
    void forget();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !reaped_; }
    // Whether it has ended (or never started), without waiting for it.
    bool hasEnded() const;
    // The pipes' ends of this process; -1 when it has none.
    int said() const { return said_; }
    int thrown() const { return thrown_; }
    // A line to it.
    bool tell(const std::string& line) const;
    // It is told nothing more: the end of its input.
    void closeTold();

    // Waits for its next change, a stop when it is traced, or its end, and leaves it to take. False
    // when there is none to wait for.
    bool awaitChange(bool& ends) const;
    // The change waited for, taken: the wait's status (as waitpid's), -1 when there is none.
    int take();
    bool reaped() const { return reaped_; }
    // Its status at its end, once reaped.
    int endStatus() const { return endStatus_; }

    // Sends it the signal; false when it has been waited for (its id may be another's then).
    bool signal(int signal) const;
    // Stops it (SIGSTOP) and waits until it has stopped: it runs no further until SIGCONT. False
    // when it ended instead.
    bool pause();
    // Kills the group it leads: it and every process it started there.
    static void killGroup(pid_t group);

private:
    pid_t pid_ = -1;
    int said_ = -1;
    int told_ = -1;
    int thrown_ = -1;
    bool reaped_ = false;
    int endStatus_ = 0;
};

// Empty when no thread of this process runs but the calling one and the tests' watchdogs, which
// hold nothing a fork meets; otherwise what a fork of it may not do, and why.
std::string threadsRunning();

} // namespace detail

} // namespace zutest
