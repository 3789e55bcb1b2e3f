#include "zu/testing/Eventually.h"
#include "zu/testing/FailingFlush.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Watchdog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{

// A crash as the kernel ends a process that no handler catches (a sanitizer's would turn it into
// an exit).
int crash(int signal)
{
    std::signal(signal, SIG_DFL);
    raise(signal);
    return 0;
}

// A child process is told by how it ended: its status, the signal that ended it, what it threw,
// or the watchdog's kill; what it said comes with it.
TEST(ChildProcess, TellsHowTheChildEnded)
{
    const struct
    {
        const char* name;
        std::function<int(const zutest::ParentEnds&)> child;
        zutest::ChildEnd::How how;
        int status;
        std::string said;
        std::string why;
    } cases[] = {
        {"an exit", [](const zutest::ParentEnds& parent) { return parent.say("done") ? 7 : 0; },
         zutest::ChildEnd::EXITED, 7, "done", "exited with status 7"},
        {"a crash", [](const zutest::ParentEnds&) { return crash(SIGSEGV); }, zutest::ChildEnd::SIGNALLED,
         SIGSEGV, "", "ended by SIGSEGV (Segmentation fault)"},
        {"an abort",
         [](const zutest::ParentEnds& parent)
         {
             parent.say("before");
             std::abort();
             return 0;
         },
         zutest::ChildEnd::SIGNALLED, SIGABRT, "before", "ended by SIGABRT (Aborted)"},
        {"an exception", [](const zutest::ParentEnds&) -> int { throw std::runtime_error("out of range"); },
         zutest::ChildEnd::THREW, 0, "", "threw: out of range"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zutest::ChildProcess child(c.child);
        ASSERT_GT(child.pid(), 0) << child.end().why;
        const zutest::ChildEnd& end = child.end();
        EXPECT_EQ(end.how, c.how);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.said, c.said);
        EXPECT_EQ(end.why, c.why);
        EXPECT_FALSE(child.running());
    }
}

// The parent and the child talk in lines, and what the child says after the lines read comes with
// its end.
TEST(ChildProcess, ParentAndChildTalkInLines)
{
    zutest::ChildProcess child(
        [](const zutest::ParentEnds& parent)
        {
            parent.say("ready\n");
            const std::string heard = parent.nextLine();
            parent.say("heard " + heard);
            return 0;
        });
    EXPECT_EQ(child.nextLine(), "ready");
    EXPECT_TRUE(child.tell("go"));
    EXPECT_EQ(child.end().said, "heard go");
    EXPECT_TRUE(child.end().exitedWith(0));
}

// A child that hangs is killed by the watchdog, with what it started, and told as hung: the case
// ends, also when a process the child started holds its pipe.
TEST(ChildProcess, AHangIsKilledAndTold)
{
    zutest::ChildProcess child(
        [](const zutest::ParentEnds& parent)
        {
            parent.say("waiting\n");
            if (fork() == 0)
                pause();
            pause();
            return 0;
        },
        std::chrono::seconds(1));
    EXPECT_EQ(child.nextLine(), "waiting");
    const zutest::ChildEnd& end = child.end();
    EXPECT_EQ(end.how, zutest::ChildEnd::HUNG);
    EXPECT_EQ(end.why, "hung: killed after 1 s");
}

// Work whose process does not return in a failing flush's process fails the case, saying how it
// ended: it is no machine that refuses the filter, which alone skips.
TEST(FailingFlush, WorkThatDoesNotReturnIsAFailureNamingHowItEnded)
{
    const struct
    {
        const char* name;
        std::function<std::string()> work;
        std::string failed;
    } cases[] = {
        {"a crash",
         []
         {
             crash(SIGSEGV);
             return std::string("returned");
         },
         "the work's process ended by SIGSEGV (Segmentation fault)"},
        {"an abort",
         []
         {
             std::abort();
             return std::string("returned");
         },
         "the work's process ended by SIGABRT (Aborted)"},
        {"an exception", []() -> std::string { throw std::runtime_error("bad flush"); },
         "the work's process threw: bad flush"},
        {"an exit",
         []
         {
             _exit(3);
             return std::string("returned");
         },
         "the work's process exited with status 3"},
    };
    // Where the machine takes the filter, work that returns is told, and nothing else skips.
    const zutest::FlushRun flushed = zutest::withFailingFlush(
        -1, [] { return std::string(fsync(STDOUT_FILENO) == 0 ? "flushed" : std::strerror(errno)); });
    if (!flushed.unavailable.empty())
        GTEST_SKIP() << flushed.unavailable;
    EXPECT_EQ(flushed.failed, "");
    EXPECT_EQ(flushed.said, "Input/output error");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const zutest::FlushRun run = zutest::withFailingFlush(-1, c.work);
        EXPECT_EQ(run.unavailable, "");
        EXPECT_EQ(run.failed, c.failed);
        EXPECT_EQ(run.said, "");
    }
}

// The watchdog fires only when the work has not ended in its time, and with a repeat again until
// the work ends.
TEST(Watchdog, FiresOnlyForWorkThatHasNotEnded)
{
    std::atomic<int> fired{0};
    {
        zutest::Watchdog inTime(std::chrono::minutes(2), [&] { ++fired; });
        EXPECT_TRUE(inTime.ended());
    }
    EXPECT_EQ(fired, 0);

    zutest::Watchdog late(std::chrono::milliseconds(0), [&] { ++fired; });
    ASSERT_TRUE(zutest::eventually([&] { return fired == 1; }));
    EXPECT_FALSE(late.ended());
    EXPECT_EQ(fired, 1) << "once, without a repeat";

    fired = 0;
    zutest::Watchdog repeated(
        std::chrono::milliseconds(0), [&] { ++fired; }, std::chrono::milliseconds(1));
    ASSERT_TRUE(zutest::eventually([&] { return fired >= 3; }));
    EXPECT_FALSE(repeated.ended());
}

} // namespace
