#pragma once

#include "zu/testing/Processes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zutest
{

// For tests of what a crash or a power cut leaves: the one tracer. Work runs in a child process
// (a fork of the test's) whose system calls the parent follows with ptrace; runKilledAtStep
// (KilledAtStep.h) kills it at a step, recordFileCalls (FileCalls.h) records what it does to the
// file system.

// How a traced run of work came out.
struct TracedRun
{
    enum End
    {
        KILLED,   // killed where the observer asked
        FINISHED, // work returned: status 0 when it reported success, 1 when not
        FAILED,   // it ended otherwise, or the tracing broke off: why says how
        REFUSED,  // the system refuses to trace (a seccomp profile, Yama's ptrace_scope 3): why says
    };
    End end = FAILED;
    int status = 0;
    std::string why;
};

// The calls that change what the file system keeps, as the tracer tells them apart, and the calls
// that start a thread or a process, whose own calls it would not see.
enum class FileCallKind
{
    NONE,
    OPEN,        // an open that may make the file (O_CREAT) or empty it (O_TRUNC)
    MAKE_FOLDER, // mkdir, mkdirat
    WRITE,       // write, pwrite, writev, pwritev to a descriptor past the standard ones
    TRUNCATE,    // ftruncate
    FLUSH,       // fsync, fdatasync
    RENAME,      // rename, renameat, renameat2
    LINK,        // link, linkat
    SYMLINK,     // symlink, symlinkat
    REMOVE,      // unlink, unlinkat, rmdir
    NEW_TASK,    // clone, clone3, fork, vfork
};

// A call's arguments by what they mean; names are addresses in the traced process.
struct FileCallArgs
{
    FileCallKind kind = FileCallKind::NONE;
    // Name calls: the folder descriptor the name starts at, and the name.
    int at = AT_FDCWD;
    std::uint64_t name = 0;
    // RENAME, LINK: the new name; SYMLINK: the link's (name is then its target).
    int toAt = AT_FDCWD;
    std::uint64_t toName = 0;
    // WRITE, TRUNCATE, FLUSH: the file or folder.
    int descriptor = -1;
    // OPEN: open's flags; RENAME: renameat2's; REMOVE: unlinkat's.
    std::uint64_t flags = 0;
    // WRITE: the bytes (an iovec array when vector), and where: -1 at the descriptor's position.
    std::uint64_t buffer = 0;
    std::uint64_t count = 0;
    bool vector = false;
    std::int64_t offset = -1;
    // TRUNCATE: the new size.
    std::uint64_t length = 0;

    bool changesFiles() const { return kind != FileCallKind::NONE && kind != FileCallKind::NEW_TASK; }
};

// Bytes of the traced process's memory; shorter where its memory ends.
inline std::string childBytes(pid_t child, std::uint64_t address, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size)
    {
        iovec local{bytes.data() + done, size - done};
        iovec remote{reinterpret_cast<void*>(address + done), size - done};
        const ssize_t read = process_vm_readv(child, &local, 1, &remote, 1, 0);
        if (read <= 0)
            break;
        done += static_cast<std::size_t>(read);
    }
    bytes.resize(done);
    return bytes;
}

// A name in the traced process's memory, read a page at most at a time: a read across the end of
// its memory fails whole.
inline std::string childString(pid_t child, std::uint64_t address)
{
    constexpr std::uint64_t page = 4096;
    constexpr std::size_t longest = 4 * page;
    std::string text;
    while (address != 0 && text.size() < longest)
    {
        const std::string piece = childBytes(child, address, page - address % page);
        const std::size_t end = piece.find('\0');
        text += piece.substr(0, end);
        if (end != std::string::npos || piece.empty())
            break;
        address += piece.size();
    }
    return text;
}

// The meaning of a call at its entry stop.
inline FileCallArgs fileCallOf(pid_t child, const __ptrace_syscall_info& call)
{
    using Kind = FileCallKind;
    const auto& a = call.entry.args;
    FileCallArgs args;
    const auto nameCall = [&](Kind kind, int at, std::uint64_t name)
    {
        args.kind = kind;
        args.at = at;
        args.name = name;
    };
    const auto open = [&](int at, std::uint64_t name, std::uint64_t flags)
    {
        const bool emptied = (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
        if ((flags & O_CREAT) != 0 || emptied)
        {
            nameCall(Kind::OPEN, at, name);
            args.flags = flags;
        }
    };
    const auto twoNames = [&](Kind kind, int at, std::uint64_t name, int toAt, std::uint64_t toName)
    {
        nameCall(kind, at, name);
        args.toAt = toAt;
        args.toName = toName;
    };
    const auto write = [&](std::int64_t offset, bool vector)
    {
        if (static_cast<int>(a[0]) <= STDERR_FILENO)
            return; // a log's echo
        args.kind = Kind::WRITE;
        args.descriptor = static_cast<int>(a[0]);
        args.buffer = a[1];
        args.count = a[2];
        args.vector = vector;
        args.offset = offset;
    };
    const auto onDescriptor = [&](Kind kind)
    {
        args.kind = kind;
        args.descriptor = static_cast<int>(a[0]);
    };
    switch (call.entry.nr)
    {
    case SYS_openat:
        open(static_cast<int>(a[0]), a[1], a[2]);
        break;
    case SYS_openat2:
    {
        open_how how{};
        const std::string bytes = childBytes(child, a[2], sizeof how);
        if (bytes.size() == sizeof how)
            std::memcpy(&how, bytes.data(), sizeof how);
        open(static_cast<int>(a[0]), a[1], how.flags);
        break;
    }
#ifdef SYS_open
    case SYS_open:
        open(AT_FDCWD, a[0], a[1]);
        break;
    case SYS_creat:
        open(AT_FDCWD, a[0], O_CREAT | O_WRONLY | O_TRUNC);
        break;
    case SYS_mkdir:
        nameCall(Kind::MAKE_FOLDER, AT_FDCWD, a[0]);
        break;
    case SYS_rename:
        twoNames(Kind::RENAME, AT_FDCWD, a[0], AT_FDCWD, a[1]);
        break;
    case SYS_link:
        twoNames(Kind::LINK, AT_FDCWD, a[0], AT_FDCWD, a[1]);
        break;
    case SYS_symlink:
        twoNames(Kind::SYMLINK, AT_FDCWD, a[0], AT_FDCWD, a[1]);
        break;
    case SYS_unlink:
        nameCall(Kind::REMOVE, AT_FDCWD, a[0]);
        break;
    case SYS_rmdir:
        nameCall(Kind::REMOVE, AT_FDCWD, a[0]);
        args.flags = AT_REMOVEDIR;
        break;
    case SYS_fork:
    case SYS_vfork:
        args.kind = Kind::NEW_TASK;
        break;
#endif
    case SYS_mkdirat:
        nameCall(Kind::MAKE_FOLDER, static_cast<int>(a[0]), a[1]);
        break;
#ifdef SYS_renameat
    case SYS_renameat:
        twoNames(Kind::RENAME, static_cast<int>(a[0]), a[1], static_cast<int>(a[2]), a[3]);
        break;
#endif
    case SYS_renameat2:
        twoNames(Kind::RENAME, static_cast<int>(a[0]), a[1], static_cast<int>(a[2]), a[3]);
        args.flags = a[4];
        break;
    case SYS_linkat:
        twoNames(Kind::LINK, static_cast<int>(a[0]), a[1], static_cast<int>(a[2]), a[3]);
        args.flags = a[4];
        break;
    case SYS_symlinkat:
        twoNames(Kind::SYMLINK, AT_FDCWD, a[0], static_cast<int>(a[1]), a[2]);
        break;
    case SYS_unlinkat:
        nameCall(Kind::REMOVE, static_cast<int>(a[0]), a[1]);
        args.flags = a[2];
        break;
    case SYS_write:
    case SYS_writev:
        write(-1, call.entry.nr == SYS_writev);
        break;
    case SYS_pwrite64:
    case SYS_pwritev:
        write(static_cast<std::int64_t>(a[3]), call.entry.nr == SYS_pwritev);
        break;
    case SYS_pwritev2:
        write(static_cast<std::int64_t>(a[3]), true);
        break;
    case SYS_ftruncate:
        onDescriptor(Kind::TRUNCATE);
        args.length = a[1];
        break;
    case SYS_fsync:
    case SYS_fdatasync:
        onDescriptor(Kind::FLUSH);
        break;
    case SYS_clone:
    case SYS_clone3:
        args.kind = Kind::NEW_TASK;
        break;
    default:
        break;
    }
    return args;
}

// What the tracer does once an observer has seen a stop.
enum class AfterStop
{
    GO_ON,
    KILL,    // the run ends KILLED
    GIVE_UP, // the run ends FAILED, with the observer's why
};

struct TraceObserver
{
    // The child is held where work starts, prepare done.
    std::function<void(pid_t child)> workStarts = [](pid_t) {};
    // Each entry and exit stop of a system call of work.
    std::function<AfterStop(pid_t child, const __ptrace_syscall_info& call, std::string& why)> stopped;
};

namespace detail
{

inline std::string refusalWhy(const char* request, int error)
{
    return std::string("the system refuses to trace the work's process (") + request + ": " +
           std::strerror(error) + "; a seccomp profile, or Yama's ptrace_scope 3)";
}

// The exit status of a work's process that could not ask to be traced; it says its errno first.
constexpr int cannotBeTraced = 3;
constexpr int workThrew = 4;

// The traced process: asks to be traced, is held until the tracer takes it, runs prepare untraced,
// is held again where work starts and exits 0 when work reported success, 1 when not, workThrew
// when an exception ended it.
inline int tracedChild(const ParentEnds& parent, const std::function<void()>& prepare,
                       const std::function<bool()>& work)
{
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
    {
        parent.say(std::to_string(errno));
        return cannotBeTraced;
    }
    if (raise(SIGSTOP) != 0)
        return cannotBeTraced;
    // An exception is told by the status alone: a word to the parent would be a traced write.
    try
    {
        if (prepare)
            prepare();
        raise(SIGSTOP);
        return work() ? 0 : 1;
    }
    catch (...)
    {
        return workThrew;
    }
}

// Where a tracer's follow of the work's process stands.
struct Trace
{
    TracedRun& run;
    ChildProcess& child;
    int status = 0;
    bool working = false; // past the stop where work starts
    bool killed = false;  // killed where the observer asked
    bool ended = false;   // the process has ended and is waited for
};

// The first stop, where the child waits to be traced: the tracer's options set. False, the run
// told why, when it ended first or the options are refused.
inline bool takeTrace(Trace& trace)
{
    trace.status = trace.child.nextStatus();
    if (trace.status < 0)
    {
        trace.run.why = std::string("waitpid: ") + std::strerror(errno);
        return false;
    }
    if (!WIFSTOPPED(trace.status))
    {
        trace.ended = true;
        const ChildEnd& end = trace.child.end();
        if (end.exitedWith(cannotBeTraced) && !end.said.empty())
        {
            trace.run.end = TracedRun::REFUSED;
            trace.run.why = refusalWhy("PTRACE_TRACEME", std::stoi(end.said));
        }
        else
            trace.run.why = "the work's process ended before it was traced: it " + end.why;
        return false;
    }
    if (ptrace(PTRACE_SETOPTIONS, trace.child.pid(), nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    {
        const int error = errno;
        trace.run.end = error == EPERM || error == EACCES ? TracedRun::REFUSED : TracedRun::FAILED;
        trace.run.why = refusalWhy("PTRACE_SETOPTIONS", error);
        return false;
    }
    return true;
}

// One stop at a call of work, told to the observer. False when the follow ends here.
inline bool observeCall(Trace& trace, const TraceObserver& observer)
{
    __ptrace_syscall_info call{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, trace.child.pid(), sizeof call, &call) <= 0)
    {
        const int error = errno;
        trace.run.end = TracedRun::REFUSED;
        trace.run.why = std::string("this kernel cannot tell a traced call (PTRACE_GET_SYSCALL_INFO: ") +
                        std::strerror(error) + ")";
        return false;
    }
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY && call.op != PTRACE_SYSCALL_INFO_EXIT)
        return true;
    const AfterStop after = observer.stopped(trace.child.pid(), call, trace.run.why);
    trace.killed = after == AfterStop::KILL;
    return after == AfterStop::GO_ON;
}

// Lets the process go from stop to stop until it ends or the observer ends the follow: prepare runs
// untraced, and each call of work stops it twice.
inline void followCalls(Trace& trace, const TraceObserver& observer)
{
    long pending = 0;
    for (;;)
    {
        if (ptrace(trace.working ? PTRACE_SYSCALL : PTRACE_CONT, trace.child.pid(), nullptr, pending) != 0)
        {
            const int error = errno;
            trace.run.end = error == EPERM ? TracedRun::REFUSED : TracedRun::FAILED;
            trace.run.why = refusalWhy(trace.working ? "PTRACE_SYSCALL" : "PTRACE_CONT", error);
            return;
        }
        trace.status = trace.child.nextStatus();
        if (trace.status < 0)
        {
            trace.run.why = std::string("waitpid: ") + std::strerror(errno);
            return;
        }
        if (!WIFSTOPPED(trace.status))
        {
            trace.ended = true;
            return;
        }
        pending = 0;
        const int signal = WSTOPSIG(trace.status);
        if (signal == SIGSTOP && !trace.working)
        {
            trace.working = true; // the stop is not passed on
            observer.workStarts(trace.child.pid());
        }
        else if (signal != (SIGTRAP | 0x80))
            pending = signal; // a signal for the child: delivered as it goes on
        else if (!observeCall(trace, observer))
            return;
    }
}

// How the run came out once the process has ended.
inline void tellOutcome(Trace& trace)
{
    TracedRun& run = trace.run;
    const ChildEnd& end = trace.child.end();
    if (run.end == TracedRun::REFUSED || !run.why.empty())
        return;
    if (end.how == ChildEnd::HUNG)
        run.why = "the work " + end.why;
    else if (trace.killed && end.how == ChildEnd::SIGNALLED && end.status == SIGKILL)
        run.end = TracedRun::KILLED;
    else if (!trace.working)
        run.why = "the work's process ended before the work started";
    else if (trace.ended && (end.exitedWith(0) || end.exitedWith(1)))
    {
        run.end = TracedRun::FINISHED;
        run.status = end.status;
    }
    else if (end.exitedWith(workThrew))
        run.why = "the work threw an exception";
    else
        run.why = "the work's process " + end.why;
}

} // namespace detail

// Runs prepare, then work, in a child process (ChildProcess) traced by this one; the observer sees
// each system call of work. What prepare does (a first log line that makes the log's folders, say)
// is not seen. The child runs no exit handler of the test program; a watchdog kills a child that
// hangs.
inline TracedRun traceRun(const std::function<void()>& prepare, const std::function<bool()>& work,
                          const TraceObserver& observer,
                          std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    TracedRun run;
    ChildProcess child([&](const ParentEnds& parent) { return detail::tracedChild(parent, prepare, work); },
                       watchdog);
    if (child.pid() <= 0)
    {
        run.why = child.end().why;
        return run;
    }
    detail::Trace trace{run, child};
    if (detail::takeTrace(trace))
        detail::followCalls(trace, observer);
    if (!trace.ended)
        child.kill();
    detail::tellOutcome(trace);
    return run;
}

} // namespace zutest
