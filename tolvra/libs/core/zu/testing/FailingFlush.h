#pragma once

#include "zu/testing/Processes.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zutest
{

// What work run by withFailingFlush came to.
struct FlushRun
{
    // Why it could not run: the system lets no seccomp filter be set (the case skips, saying so).
    std::string unavailable;
    // How its process failed when work did not return (a crash, an abort, an exception, a hang: the
    // case fails, saying so); empty when it returned.
    std::string failed;
    // What work returned.
    std::string said;
};

namespace detail
{

#if defined(__x86_64__)
constexpr unsigned filterArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned filterArch = AUDIT_ARCH_AARCH64;
#endif

// fsync and fdatasync of descriptor (of every descriptor when it is negative) fail with EIO, as on
// a failing disk; every other call goes on.
inline bool failFlushes(int descriptor)
{
    constexpr unsigned fail = SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (descriptor >= 0)
    {
        // The descriptor: the first argument's low half, first on a little-endian machine.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(descriptor), 1, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

} // namespace detail

// For tests of a failing disk's flushes: runs work in a child process (ChildProcess) in which
// every flush (fsync, fdatasync) of descriptor, or of every descriptor when it is -1, fails with EIO
// from the kernel, and hands back what work returned. The filter holds in that process alone.
inline FlushRun withFailingFlush(int descriptor, const std::function<std::string()>& work)
{
    constexpr int noFilter = 125;
    ChildProcess child(
        [&](const ParentEnds& parent)
        {
            if (!detail::failFlushes(descriptor))
            {
                parent.say(std::string("no seccomp filter here: ") + std::strerror(errno));
                return noFilter;
            }
            parent.say(work());
            return 0;
        });
    const ChildEnd& end = child.end();
    FlushRun run;
    if (end.exitedWith(0))
        run.said = end.said;
    else if (end.exitedWith(noFilter))
        run.unavailable = end.said;
    else if (end.how == ChildEnd::NOT_STARTED)
        run.failed = "the work's process did not start: " + end.why;
    else
        run.failed = "the work's process " + end.why + (end.said.empty() ? "" : ", having said: " + end.said);
    return run;
}

} // namespace zutest
