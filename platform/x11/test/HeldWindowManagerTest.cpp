// The display's window manager held still by a test: a holder that cannot start its guard holds
// nothing and harms nothing.
#include "platform/x11/testing/HeldWindowManager.h"

#include "zu/testing/Processes.h"

#include <cerrno>
#include <cstddef>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// From here on this process starts no other: every fork fails as a full process table fails it
// (EAGAIN), which a test cannot otherwise bring about, root being held to no process limit.
bool forbidNewProcesses()
{
    const unsigned denied[] = {__NR_clone, __NR_clone3};
    constexpr unsigned char count = std::size(denied);
    sock_filter filter[count + 3] = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (unsigned char i = 0; i < count; ++i)
        filter[1 + i] =
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, denied[i], static_cast<unsigned char>(count - i), 0);
    filter[count + 1] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[count + 2] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN);
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Run in a child whose forks fail: the holder holds nothing, and ends without a signal (nobody
// reads its guard's channel).
TEST(HeldWindowManager, WithoutItsGuardHoldsNothingAndEndsQuietly)
{
    const std::string unheld = x11::testing::HeldWindowManager::cannotHold();
    if (!unheld.empty())
        GTEST_SKIP() << unheld;
    constexpr int noFilter = 2;
    constexpr int held = 1;
    zutest::ChildProcess child(
        [](const zutest::ParentEnds&)
        {
            if (!forbidNewProcesses())
                return noFilter;
            const x11::testing::HeldWindowManager manager;
            return manager.held() ? held : 0;
        });
    const zutest::ChildEnd& end = child.end();
    EXPECT_TRUE(end.exitedWith(0)) << (end.exitedWith(noFilter) ? "the filter against forks was refused"
                                       : end.exitedWith(held)   ? "it held the manager without its guard"
                                                                : "the child " + end.why);
}

} // namespace
