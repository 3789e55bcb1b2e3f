#include "zu/EndSignals.h"

#include "zu/testing/Processes.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

const int allEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Runs work in a process of its own, which blocks and hears as a program does from its main, so
// that this process keeps its signals as they were; how it ended, with what work returned ("" when
// it found nothing wrong) after "done".
zutest::ChildEnd inAChild(const std::function<std::string()>& work)
{
    zutest::ChildProcess child([&work](const zutest::ParentEnds& parent)
                               { return parent.say("done" + work()) ? 0 : 1; });
    return child.end();
}

// What a child that ran its work to the end said; anything else names how it ended.
std::string problemsOf(const zutest::ChildEnd& child)
{
    if (!child.exitedWith(0) || child.said.rfind("done", 0) != 0)
        return "the child " + child.why +
               (child.said.empty() ? ", without a word" : ", having said: " + child.said);
    return child.said.substr(4);
}

std::atomic<int> libraryHandlerRan{0};

void libraryHandler(int)
{
    ++libraryHandlerRan;
}

// As an OpenCL compiler installs its own, over the program's: a one-shot handler.
void installLibraryHandler(int signal)
{
    struct sigaction action = {};
    action.sa_handler = libraryHandler;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal, &action, nullptr);
}

// The end signals waiting on the descriptor: those sent to this process wait there once kill returns.
std::multiset<int> readSignals(int descriptor)
{
    std::multiset<int> heard;
    pollfd waiting = {descriptor, POLLIN, 0};
    while (::poll(&waiting, 1, 0) > 0)
        if (const int signal = zu::nextEndSignal(descriptor))
            heard.insert(signal);
    return heard;
}

std::string describe(const std::multiset<int>& signals)
{
    std::string text;
    for (const int signal : signals)
        text += std::string(text.empty() ? "" : ", ") + sigabbrev_np(signal);
    return "{" + text + "}";
}

std::string blockedHere()
{
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    std::string text;
    for (const int signal : allEndSignals)
        if (sigismember(&blocked, signal) == 1)
            text += std::string(text.empty() ? "" : " ") + sigabbrev_np(signal);
    return text;
}

// One the process was started with ignored (nohup ignores SIGHUP) stays out of the set it hears.
TEST(EndSignals, OneStartedIgnoredStaysIgnored)
{
    for (const int ignored : allEndSignals)
    {
        SCOPED_TRACE(strsignal(ignored));
        struct sigaction before = {};
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(ignored, &ignore, &before), 0);
        const sigset_t heard = zu::endSignals();
        sigaction(ignored, &before, nullptr);
        for (const int signal : allEndSignals)
            EXPECT_EQ(sigismember(&heard, signal), signal == ignored ? 0 : 1) << strsignal(signal);
    }
}

// Blocked from main on, each end signal sent to the process is read from the descriptor, however
// many, and the handler a library installs afterwards over each never runs; one started ignored
// stays ignored though a library installed a handler over it: never read, and it ends nothing.
TEST(EndSignals, BlockedTheyAreReadFromTheDescriptorAndNoLibraryHandlerRuns)
{
    const zutest::ChildEnd child = inAChild(
        []
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGHUP, &ignore, nullptr);
            const sigset_t blocked = zu::blockEndSignals();
            std::string problems;
            for (const int signal : allEndSignals)
            {
                if (sigismember(&blocked, signal) != 1)
                    problems += std::string(" ") + sigabbrev_np(signal) + " not blocked;";
                installLibraryHandler(signal);
            }
            const int descriptor = zu::endSignalFile();
            if (descriptor < 0 || zu::endSignalFile() != descriptor)
                return problems + " not one descriptor for the process";
            if (zu::nextEndSignal(descriptor) != 0)
                problems += " a signal read before any was sent;";
            for (const int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
                ::kill(::getpid(), signal);
            // A standard signal waits once, however often it was sent before it was read.
            const std::multiset<int> expected = {SIGINT, SIGQUIT, SIGTERM};
            const std::multiset<int> heard = readSignals(descriptor);
            if (heard != expected)
                problems += " read " + describe(heard) + ", not " + describe(expected) + ";";
            if (libraryHandlerRan != 0)
                problems += " a library's handler ran;";
            return problems;
        });
    EXPECT_EQ(problemsOf(child), "");
}

// The descriptor hears the four, whichever thread made it: one made in a thread that lets them in
// (a library's worker) still reads each once that thread has gone.
TEST(EndSignals, TheDescriptorMadeInAThreadThatLetsThemInStillHearsThem)
{
    const zutest::ChildEnd child = inAChild(
        []
        {
            zu::blockEndSignals();
            int descriptor = -1;
            std::thread(
                [&descriptor]
                {
                    sigset_t all;
                    sigemptyset(&all);
                    for (const int signal : allEndSignals)
                        sigaddset(&all, signal);
                    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
                    descriptor = zu::endSignalFile();
                })
                .join();
            if (descriptor < 0)
                return std::string(" no descriptor");
            for (const int signal : allEndSignals)
                ::kill(::getpid(), signal);
            const std::multiset<int> expected(std::begin(allEndSignals), std::end(allEndSignals));
            const std::multiset<int> heard = readSignals(descriptor);
            return heard == expected ? std::string()
                                     : " read " + describe(heard) + ", not " + describe(expected);
        });
    EXPECT_EQ(problemsOf(child), "");
}

// The block holds in every thread the program starts after it, so whatever thread the kernel
// picks, the signal waits to be read; the programs it starts by fork start as it did: none blocked,
// and one it was started with ignored ignored again, whatever handler a library installed over it.
TEST(EndSignals, ThreadsStartedAfterKeepTheBlockAndStartedProgramsDoNot)
{
    const zutest::ChildEnd child = inAChild(
        []
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGHUP, &ignore, nullptr);
            zu::blockEndSignals();
            installLibraryHandler(SIGHUP);
            std::string problems;
            std::string inTheThread;
            std::thread([&inTheThread] { inTheThread = blockedHere(); }).join();
            if (inTheThread != "HUP INT QUIT TERM")
                problems += " a thread started after blocks {" + inTheThread + "};";
            zutest::ChildProcess started(
                [](const zutest::ParentEnds& parent)
                {
                    struct sigaction hangUp = {};
                    sigaction(SIGHUP, nullptr, &hangUp);
                    return parent.say(blockedHere() +
                                      (hangUp.sa_handler == SIG_IGN ? "" : " SIGHUP no longer ignored"))
                               ? 0
                               : 1;
                });
            const zutest::ChildEnd& end = started.end();
            if (!end.exitedWith(0))
                problems += " a started program " + end.why + ";";
            else if (!end.said.empty())
                problems += " a started program: {" + end.said + "};";
            if (blockedHere() != "HUP INT QUIT TERM")
                problems += " the program itself no longer blocks them;";
            return problems;
        });
    EXPECT_EQ(problemsOf(child), "");
}

// The fork of a daemon goes on with the program: its child keeps the block, to be read as in the
// program. Only that fork: one of another thread meanwhile, and the next, start programs as before.
TEST(EndSignals, OnlyTheForkMarkedToGoOnWithTheProgramKeepsTheBlock)
{
    const zutest::ChildEnd child = inAChild(
        []
        {
            zu::blockEndSignals();
            zu::continueInNextFork();
            // Another thread runs beside one of them: the fork says the signals blocked in it with
            // safe calls only.
            const auto blockedInAFork = []
            {
                zutest::ChildProcess forked(zutest::SafeCallsOnly{
                    [](const zutest::ParentEnds& parent)
                    {
                        sigset_t blocked;
                        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
                        const char* before = "";
                        for (const int signal : allEndSignals)
                        {
                            if (sigismember(&blocked, signal) != 1)
                                continue;
                            const char* name = sigabbrev_np(signal);
                            if (::write(parent.toParent, before, std::strlen(before)) < 0 ||
                                ::write(parent.toParent, name, std::strlen(name)) < 0)
                                return 1;
                            before = " ";
                        }
                        return 0;
                    }});
                const zutest::ChildEnd& end = forked.end();
                return end.exitedWith(0) ? end.said : end.why;
            };
            std::string problems;
            std::string ofAnotherThread;
            std::thread([&] { ofAnotherThread = blockedInAFork(); }).join();
            if (!ofAnotherThread.empty())
                problems += " another thread's fork blocks {" + ofAnotherThread + "};";
            if (const std::string marked = blockedInAFork(); marked != "HUP INT QUIT TERM")
                problems += " the marked fork blocks {" + marked + "};";
            if (const std::string next = blockedInAFork(); !next.empty())
                problems += " the fork after it blocks {" + next + "};";
            return problems;
        });
    EXPECT_EQ(problemsOf(child), "");
}

// A second Ctrl-C while a quit is held up: the process ends at once, killed by the signal as by its
// default action, though a library installed a handler for it.
TEST(EndSignals, EndingAtOnceIsTheDefaultActionWhateverHandlerALibraryInstalled)
{
    const zutest::ChildEnd child = inAChild(
        []() -> std::string
        {
            zu::blockEndSignals();
            installLibraryHandler(SIGINT);
            zu::endAtOnce(SIGINT);
        });
    ASSERT_EQ(child.how, zutest::ChildEnd::SIGNALLED) << child.why << ": " << child.said;
    EXPECT_EQ(child.status, SIGINT) << child.why;
}

} // namespace
