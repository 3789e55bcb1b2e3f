#pragma once

#include "zu/testing/ChildEnd.h"
#include "zu/testing/KeptOutput.h"
#include "zu/testing/Pipes.h"
#include "zu/testing/Program.h"
#include "zu/testing/StartedChild.h"
#include "zu/testing/Watchdog.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <utility>
#include <variant>

namespace zutest
{

// What a forked child runs: it exits with what it returns.
using ChildWork = std::function<int(const ParentEnds& parent)>;

// A child that makes only calls that are safe in a fork of a process whose other threads run
// (system calls, no allocation, no lock, no library's state): it may fork while they run.
struct SafeCallsOnly
{
    ChildWork child;
};

// A process this one adopted as the reaper of its orphans (PR_SET_CHILD_SUBREAPER): a daemon that a
// program it started left, which leads a process group of its own.
struct Adopted
{
    pid_t pid;
};

// The watchdog's time for a process that serves beside a whole case (a server once it listens, a
// bus, a guard): longer than CTest gives a case, so that it ends only one that a hang left running.
constexpr std::chrono::seconds besideACase = std::chrono::minutes(30);

// For tests that need a process of their own (a seccomp filter, a tracer, a lock held elsewhere,
// a crash, a program): the one way a test starts one, in a process group of its own, with the ends
// of two pipes to this one. A watchdog kills the group when it has not ended within the time, from
// its start (a generous one: it catches a hang, never a slow machine), or from when the case gives
// it another (watchFromNow).
//
// What it runs (Run) is one of four. Work forked: the child runs it and exits with what it
// returns; an exception it throws ends it THREW, never in the test program's own code, and it runs
// no exit handler of the test program. Another thread may have held any lock at a fork (an
// allocator's, a library's), so such work forks only while no thread runs but the tests'
// watchdogs, and is refused, saying so, where one does (a Qt program's event thread, a runtime's
// workers): it runs in a program then. Work that makes only the calls that are safe there
// (SafeCallsOnly) forks whatever runs. A Program: its standard input the lines told to it and its
// standard output what it says (Program::Output); the fork before it makes only safe calls. A
// daemon that a program left (Adopted), taken to its end.
class ChildProcess
{
public:
    // What it runs: work, SafeCallsOnly{work}, a Program or Adopted{pid}.
    class Run
    {
    public:
        template <typename Work,
                  typename = std::enable_if_t<std::is_invocable_r_v<int, Work&, const ParentEnds&>>>
        Run(Work work) : what_(ChildWork(std::move(work)))
        {
        }
        Run(SafeCallsOnly work) : what_(std::move(work)) {}
        Run(Program program) : what_(std::move(program)) {}
        Run(Adopted daemon) : what_(daemon) {}

    private:
        friend class ChildProcess;
        std::variant<ChildWork, SafeCallsOnly, Program, Adopted> what_;
    };

    explicit ChildProcess(Run run, std::chrono::seconds watchdog = std::chrono::seconds(120));
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its id; not positive when it did not start (end().why says why).
    pid_t pid() const { return process_.pid(); }
    bool running() const { return process_.running(); }
    // Whether it has ended (or never started), without waiting for it.
    bool hasEnded() const { return process_.hasEnded(); }

    // A line to it (ParentEnds::nextLine); a line from it (ParentEnds::say), without its end.
    bool tell(const std::string& line) const { return process_.tell(line); }
    std::string nextLine() const;
    // What a program whose output is KEPT has said so far.
    std::string saidSoFar() const { return kept_ ? kept_->text() : std::string(); }

    // Waits for its next change, a stop when it is traced, or its end; the wait's status (as
    // waitpid's), -1 when there is no child to wait for. At its end the watchdog stops before the
    // process is waited for, so that it never kills a group whose id the kernel has given again.
    int nextStatus();

    // Sends it the signal; false when it has been waited for (its id may be another's then).
    bool signal(int signal) const { return process_.signal(signal); }
    // Kills it and every process it started in its group.
    void kill() const;
    // Stops it (SIGSTOP) and waits until it has stopped: it runs no further until resume(). False
    // when it ended instead.
    bool pause() { return process_.pause(); }
    void resume() const { signal(SIGCONT); }

    // From now on its watchdog kills it when it has not ended within the time given: for a process
    // that serves beside a case, whose start, service and stop each take a time of their own.
    void watchFromNow(std::chrono::seconds time);

    // Tells it nothing more, reads what it says until it closes its end, waits for it and says how
    // it ended. Once ended, the same again.
    const ChildEnd& end();

private:
    void start(const ChildWork& work);
    void start(const SafeCallsOnly& work);
    void start(const Program& program);
    void start(const Adopted& daemon);
    void forkChild(const detail::StartedChild::InChild& inChild, detail::StartedChild::Group group);
    void tellIfNotStarted(const std::string& path);
    // A watchdog of its time from now, in place of the one it had.
    void watch();
    void describe(const std::string& threw);

    std::chrono::seconds watchdogTime_;
    detail::StartedChild process_;
    bool ended_ = false;
    bool hung_ = false;
    // A watchdog it had before the one it has now killed it.
    bool firedBefore_ = false;
    ChildEnd end_;
    std::unique_ptr<Watchdog> watchdog_;
    std::unique_ptr<KeptOutput> kept_;
};

} // namespace zutest
