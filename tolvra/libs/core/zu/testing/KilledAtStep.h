#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zutest
{

// How work run by runKilledAtStep came out.
enum class StepRun
{
    KILLED,   // killed before its step
    FINISHED, // it ended, exit status 0, before its step came
    FAILED,   // it could not be traced, or it ended otherwise
};

// A system call that changes what the file system keeps: a file made, written, flushed, renamed,
// linked or removed, a folder made. Writes to the standard output and error (a log's echo) aside.
inline bool changesFiles(const __ptrace_syscall_info& call)
{
    const auto& args = call.entry.args;
    switch (call.entry.nr)
    {
    case SYS_openat:
        return (args[2] & O_CREAT) != 0;
#ifdef SYS_open
    case SYS_open:
        return (args[1] & O_CREAT) != 0;
    case SYS_creat:
    case SYS_mkdir:
    case SYS_rename:
    case SYS_link:
    case SYS_unlink:
    case SYS_rmdir:
        return true;
#endif
#ifdef SYS_renameat
    case SYS_renameat:
#endif
    case SYS_renameat2:
    case SYS_mkdirat:
    case SYS_linkat:
    case SYS_unlinkat:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_ftruncate:
        return true;
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
        return args[0] > 2;
    default:
        return false;
    }
}

// For tests of what a crash leaves: runs prepare, then work, in a child process (a fork of this
// one) that is killed with SIGKILL just before the step-th step of work on the file system
// (changesFiles), the parent tracing its system calls. Loop step from 1 until the work finishes to
// kill it between each two of its steps; what prepare does (a first log line that makes the log's
// folders, say) is not counted, so each run counts the same steps. The child runs no exit handler
// of the test program; a watchdog kills a child that hangs.
inline StepRun runKilledAtStep(int step, const std::function<void()>& prepare,
                               const std::function<void()>& work,
                               std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    const pid_t child = fork();
    if (child < 0)
        return StepRun::FAILED;
    if (child == 0)
    {
        // Held until the parent traces it; stopped again where the steps start to count.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)
            _exit(3);
        prepare();
        raise(SIGSTOP);
        work();
        _exit(0);
    }
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread watcher(
        [&]
        {
            std::unique_lock<std::mutex> held(lock);
            if (!changed.wait_for(held, watchdog, [&] { return ended; }))
                kill(child, SIGKILL);
        });
    int status = 0;
    bool traced = waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
                  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
    bool killed = false;
    bool counting = false;
    int steps = 0;
    long pending = 0;
    while (traced && !killed)
    {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, pending) != 0 || waitpid(child, &status, 0) != child)
            traced = false;
        else if (!WIFSTOPPED(status))
            break;
        else if (WSTOPSIG(status) == SIGSTOP && !counting)
        {
            counting = true; // the work starts: the stop is not passed on
            pending = 0;
        }
        else if (WSTOPSIG(status) != (SIGTRAP | 0x80))
            pending = WSTOPSIG(status); // a signal for the child: delivered as it goes on
        else
        {
            pending = 0;
            __ptrace_syscall_info call{};
            if (counting && ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0 &&
                call.op == PTRACE_SYSCALL_INFO_ENTRY && changesFiles(call) && ++steps == step)
                killed = kill(child, SIGKILL) == 0;
        }
    }
    if (!traced || killed)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    {
        std::lock_guard<std::mutex> held(lock);
        ended = true;
    }
    changed.notify_one();
    watcher.join();
    if (killed && traced && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return StepRun::KILLED;
    if (!killed && traced && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return StepRun::FINISHED;
    return StepRun::FAILED;
}

} // namespace zutest
