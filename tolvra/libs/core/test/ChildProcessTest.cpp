#include "zu/testing/Eventually.h"
#include "zu/testing/FailingFlush.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Watchdog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <thread>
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

// A child that has not ended in the watchdog's time is killed and told as hung; one killed is told
// so: the case ends, also when a process the child started holds its pipe.
TEST(ChildProcess, AHangIsKilledAndTold)
{
    const auto hangs = [](const zutest::ParentEnds& parent)
    {
        if (fork() == 0)
            pause();
        parent.say("waiting\n");
        pause();
        return 0;
    };
    // No time at all: the child never ends by itself.
    zutest::ChildProcess hung(hangs, std::chrono::seconds(0));
    EXPECT_EQ(hung.end().how, zutest::ChildEnd::HUNG);
    EXPECT_EQ(hung.end().why, "hung: killed after 0 s");

    zutest::ChildProcess killed(hangs);
    ASSERT_EQ(killed.nextLine(), "waiting") << killed.end().why;
    killed.kill();
    EXPECT_EQ(killed.end().why, "ended by SIGKILL (Killed)");
    EXPECT_EQ(killed.end().said, "");
}

// A fork of a process whose other threads run may make only safe calls: work of any kind forks
// beside the tests' own watchdogs, which wait holding nothing, and is refused, saying why, beside
// another thread; a child of safe calls forks there all the same.
TEST(ChildProcess, WorkForksOnlyWhereNoOtherThreadRuns)
{
    const auto work = [](const zutest::ParentEnds& parent)
    { return parent.say(std::string(100, 'w')) ? 0 : 1; };
    {
        zutest::Watchdog beside(std::chrono::minutes(2), [] {});
        zutest::ChildProcess child(work);
        EXPECT_TRUE(child.end().exitedWith(0)) << child.end().why;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread other(
        [&]
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return done; });
        });
    zutest::ChildProcess refused(work);
    EXPECT_LE(refused.pid(), 0);
    EXPECT_EQ(refused.end().how, zutest::ChildEnd::NOT_STARTED);
    EXPECT_NE(refused.end().why.find("no fork for this work: 1 other thread(s) of the test program run"),
              std::string::npos)
        << refused.end().why;
    zutest::ChildProcess safe(zutest::SafeCallsOnly{[](const zutest::ParentEnds&) { return 0; }});
    EXPECT_TRUE(safe.end().exitedWith(0)) << safe.end().why;
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    changed.notify_all();
    other.join();
}

// The program with its standard error where its output goes.
zutest::Program withErrors(zutest::Program program)
{
    program.errorsWithOutput = true;
    return program;
}

// A program started talks in lines on its standard input and output, in the environment given over
// this process's, and is told by how it ended as a fork is; one that cannot start is told so.
TEST(ChildProcess, AProgramStartedIsToldAsAForkIs)
{
    setenv("CORVANE_KEPT", "kept", 1);
    const struct
    {
        const char* name;
        zutest::Program program;
        std::chrono::seconds watchdog;
        zutest::ChildEnd::How how;
        std::string said;
        std::string why;
    } cases[] = {
        {"an exit",
         {{"/bin/sh", "-c", "read -r line; echo \"heard $line\"; exit 7"}, {}},
         std::chrono::seconds(120),
         zutest::ChildEnd::EXITED,
         "heard go\n",
         "exited with status 7"},
        {"its environment",
         {{"/bin/sh", "-c", "echo \"$CORVANE_GIVEN $CORVANE_KEPT\""}, {"CORVANE_GIVEN=given"}},
         std::chrono::seconds(120),
         zutest::ChildEnd::EXITED,
         "given kept\n",
         "exited with status 0"},
        {"a variable given over this process's",
         {{"/bin/sh", "-c", "echo \"$CORVANE_KEPT\""}, {"CORVANE_KEPT=replaced"}},
         std::chrono::seconds(120),
         zutest::ChildEnd::EXITED,
         "replaced\n",
         "exited with status 0"},
        {"a variable given twice",
         {{"/bin/sh", "-c", "echo \"$CORVANE_GIVEN\""}, {"CORVANE_GIVEN=first", "CORVANE_GIVEN=second"}},
         std::chrono::seconds(120),
         zutest::ChildEnd::EXITED,
         "second\n",
         "exited with status 0"},
        {"its standard error with its output",
         withErrors({{"/bin/sh", "-c", "echo out; echo error >&2"}, {}}), std::chrono::seconds(120),
         zutest::ChildEnd::EXITED, "out\nerror\n", "exited with status 0"},
        {"a name looked up as a shell does",
         {{"sh", "-c", "echo found"}, {}},
         std::chrono::seconds(120),
         zutest::ChildEnd::EXITED,
         "found\n",
         "exited with status 0"},
        {"a crash",
         {{"/bin/sh", "-c", "kill -SEGV $$"}, {}},
         std::chrono::seconds(120),
         zutest::ChildEnd::SIGNALLED,
         "",
         "ended by SIGSEGV (Segmentation fault)"},
        {"a hang, with what it started",
         {{"/bin/sh", "-c", "sleep 1000 & wait"}, {}},
         std::chrono::seconds(0),
         zutest::ChildEnd::HUNG,
         "",
         "hung: killed after 0 s"},
        {"no such program",
         {{"/nonexistent/program"}, {}},
         std::chrono::seconds(120),
         zutest::ChildEnd::NOT_STARTED,
         "",
         "cannot start /nonexistent/program: No such file or directory"},
        {"no such program in PATH",
         {{"corvane-no-such-program"}, {}},
         std::chrono::seconds(120),
         zutest::ChildEnd::NOT_STARTED,
         "",
         "cannot start corvane-no-such-program: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zutest::ChildProcess child(c.program, c.watchdog);
        EXPECT_EQ(child.pid() > 0, c.how != zutest::ChildEnd::NOT_STARTED);
        // Only to the one that reads it: a line to a program that has ended is a SIGPIPE.
        if (c.said.rfind("heard", 0) == 0)
        {
            EXPECT_TRUE(child.tell("go"));
        }
        const zutest::ChildEnd& end = child.end();
        EXPECT_EQ(end.how, c.how);
        EXPECT_EQ(end.said, c.said);
        EXPECT_EQ(end.why, c.why);
        EXPECT_FALSE(child.running());
    }
    unsetenv("CORVANE_KEPT");
}

// Runs work in a process of its own, so that what it does to its own signals and orphans stays
// there; what work returned ("" when it found nothing wrong), or how that process ended.
std::string problemsInAChild(const std::function<std::string()>& work)
{
    zutest::ChildProcess child([&work](const zutest::ParentEnds& parent)
                               { return parent.say("done" + work()) ? 0 : 1; });
    const zutest::ChildEnd& end = child.end();
    if (!end.exitedWith(0) || end.said.rfind("done", 0) != 0)
        return "the child " + end.why + ", having said: " + end.said;
    return end.said.substr(4);
}

// A field of a process's /proc status, as hexadecimal ("SigBlk"); ~0 when there is none.
unsigned long long statusMask(const std::string& status, const std::string& field)
{
    const std::size_t at = status.find(field + ":");
    return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

// A program starts with the end signals as a user's shell gives them to a job, whatever this
// process did with them: none blocked, none ignored.
TEST(ChildProcess, AProgramStartsWithTheEndSignalsAsAShellGivesThem)
{
    EXPECT_EQ(problemsInAChild(
                  []
                  {
                      sigset_t four;
                      sigemptyset(&four);
                      for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
                          sigaddset(&four, signal);
                      sigprocmask(SIG_BLOCK, &four, nullptr);
                      std::signal(SIGHUP, SIG_IGN);
                      std::signal(SIGQUIT, SIG_IGN);
                      zutest::ChildProcess program(
                          zutest::Program{{"/bin/sh", "-c", "exec cat /proc/self/status"}, {}});
                      const zutest::ChildEnd& end = program.end();
                      if (!end.exitedWith(0))
                          return "the program " + end.why;
                      std::string problems;
                      if (const unsigned long long blocked = statusMask(end.said, "SigBlk"); blocked != 0)
                          problems += " blocked " + std::to_string(blocked) + ";";
                      const unsigned long long ignored = statusMask(end.said, "SigIgn");
                      for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
                          if (ignored & (1ULL << (signal - 1)))
                              problems += std::string(" ignores ") + sigabbrev_np(signal) + ";";
                      return problems;
                  }),
              "");
}

// A program's output kept as it comes: it never waits for a reader, however much it says before
// the case reads, and all of it comes with its end.
TEST(ChildProcess, AProgramsKeptOutputIsReadAsItComes)
{
    // More than a pipe holds, then a line it waits for.
    zutest::Program talker{
        {"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; echo; read -r line; echo \"heard $line\""},
        {}};
    talker.output = zutest::Program::Output::KEPT;
    zutest::ChildProcess child(talker);
    ASSERT_GT(child.pid(), 0) << child.end().why;
    EXPECT_TRUE(zutest::eventually([&] { return child.saidSoFar().size() == 300001; }))
        << child.saidSoFar().size() << " bytes";
    EXPECT_FALSE(child.hasEnded());
    EXPECT_TRUE(child.tell("go"));
    const zutest::ChildEnd& end = child.end();
    EXPECT_TRUE(end.exitedWith(0)) << end.why;
    EXPECT_EQ(end.said, std::string(300000, 'x') + "\nheard go\n");
}

// The state of a process as /proc says it ('S', 'T', ...).
char stateOf(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const std::size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() ? '?' : text[name + 2];
}

// A program held still runs again when let go; a signal sent to it ends it as it would a program
// run by hand; once it has ended, it is neither held nor sent anything.
TEST(ChildProcess, AProgramIsHeldLetGoAndSignalled)
{
    zutest::ChildProcess echo(
        zutest::Program{{"/bin/sh", "-c", "while read -r line; do echo \"$line\"; done"}, {}});
    ASSERT_GT(echo.pid(), 0) << echo.end().why;
    ASSERT_TRUE(echo.pause());
    EXPECT_EQ(stateOf(echo.pid()), 'T');
    EXPECT_FALSE(echo.hasEnded());
    echo.resume();
    EXPECT_TRUE(echo.tell("again"));
    EXPECT_EQ(echo.nextLine(), "again");
    EXPECT_TRUE(echo.signal(SIGTERM));
    EXPECT_TRUE(zutest::eventually([&] { return echo.hasEnded(); }));
    EXPECT_EQ(echo.end().why, "ended by SIGTERM (Terminated)");
    EXPECT_FALSE(echo.pause());
    EXPECT_FALSE(echo.signal(SIGTERM));
}

// A watchdog given from now replaces the one from the start: a process that serves beside a case
// gets a time of its own for its stop, and a hang there is told as one.
TEST(ChildProcess, AWatchdogGivenFromNowEndsAHangThere)
{
    zutest::ChildProcess serving(
        // Deaf to SIGTERM and to the end of its input, which end() closes before it waits.
        zutest::Program{{"/bin/sh", "-c", "trap '' TERM; echo serving; exec sleep 1000"}, {}},
        zutest::besideACase);
    ASSERT_EQ(serving.nextLine(), "serving") << serving.end().why;
    serving.signal(SIGTERM);
    serving.watchFromNow(std::chrono::seconds(0));
    EXPECT_EQ(serving.end().how, zutest::ChildEnd::HUNG);
    EXPECT_EQ(serving.end().why, "hung: killed after 0 s");
}

// A daemon that a program left, adopted by the process that reaps its orphans, is taken to its
// end as a child is: signalled, waited for and told how it ended, or killed by its watchdog.
TEST(ChildProcess, AnAdoptedDaemonEndsAsAChildDoes)
{
    EXPECT_EQ(problemsInAChild(
                  []() -> std::string
                  {
                      if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
                          return " no reaper of orphans";
                      std::string problems;
                      for (const bool hangs : {false, true})
                      {
                          // The daemon leads a session of its own, as a daemon does, and says its id.
                          zutest::ChildProcess starter(zutest::Program{
                              {"/bin/sh", "-c", "setsid sleep 1000 < /dev/null > /dev/null & echo $!"}, {}});
                          const zutest::ChildEnd& started = starter.end();
                          const pid_t daemon = static_cast<pid_t>(std::atoi(started.said.c_str()));
                          if (!started.exitedWith(0) || daemon <= 0)
                              return " the daemon's program " + started.why + ": " + started.said;
                          zutest::ChildProcess adopted(zutest::Adopted{daemon},
                                                       std::chrono::seconds(hangs ? 0 : 120));
                          if (!hangs)
                              adopted.signal(SIGTERM);
                          const std::string why = adopted.end().why;
                          if (why != (hangs ? "hung: killed after 0 s" : "ended by SIGTERM (Terminated)"))
                              problems += " " + why + ";";
                      }
                      return problems;
                  }),
              "");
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
