#pragma once

#include "zu/testing/TracedRun.h"

#include <chrono>
#include <functional>

namespace zutest
{

// For tests of what a crash leaves: runs prepare, then work, in a traced child process (traceRun)
// killed with SIGKILL just before the step-th step of work on the file system (a call that
// changes what it keeps, FileCallArgs::changesFiles). Loop step from 1 until the work finishes to
// kill it between each two of its steps; what prepare does is not counted, so each run counts the
// same steps. KILLED, FINISHED (work returned), REFUSED where the system refuses to trace (the
// case skips, saying why), FAILED otherwise.
inline TracedRun runKilledAtStep(int step, const std::function<void()>& prepare,
                                 const std::function<void()>& work,
                                 std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    int steps = 0;
    TraceObserver observer;
    observer.stopped = [&](pid_t child, const __ptrace_syscall_info& call, std::string&)
    {
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY && fileCallOf(child, call).changesFiles() && ++steps == step)
            return AfterStop::KILL;
        return AfterStop::GO_ON;
    };
    TracedRun run = traceRun(
        prepare,
        [&work]
        {
            work();
            return true;
        },
        observer, watchdog);
    if (run.end == TracedRun::FINISHED && run.status != 0)
    {
        run.end = TracedRun::FAILED;
        run.why = "the work's process ended with status " + std::to_string(run.status);
    }
    return run;
}

} // namespace zutest
