#include "zu/EndSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

const int allEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// How a child process ended, and what it said: "" when its work found nothing wrong.
struct Child
{
    int status = 0;
    std::string said;
};

// Runs work in a process of its own, which blocks and hears as a program does from its main, so
// that this process keeps its signals as they were.
Child inAChild(const std::function<std::string()>& work)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {-1, std::string("no pipe: ") + std::strerror(errno)};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipe[0]);
        const std::string problems = "done" + work();
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], problems.data(), problems.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    Child ended;
    char piece[256];
    ssize_t got = 0;
    while ((got = ::read(pipe[0], piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            ended.said.append(piece, static_cast<std::size_t>(got));
    ::close(pipe[0]);
    ::waitpid(child, &ended.status, 0);
    return ended;
}

// What a child that ran its work to the end said; anything else names how it ended.
std::string problemsOf(const Child& child)
{
    if (WIFSIGNALED(child.status))
        return std::string("the child was ended by ") + strsignal(WTERMSIG(child.status));
    if (child.said.rfind("done", 0) != 0)
        return "the child ended without a word (status " + std::to_string(child.status) + ")";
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
    const Child child = inAChild(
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

// The block holds in every thread the program starts after it, so whatever thread the kernel
// picks, the signal waits to be read; the programs it starts by fork start as it did: none blocked,
// and one it was started with ignored ignored again, whatever handler a library installed over it.
TEST(EndSignals, ThreadsStartedAfterKeepTheBlockAndStartedProgramsDoNot)
{
    const Child child = inAChild(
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
            int pipe[2];
            if (::pipe(pipe) != 0)
                return problems + " no pipe";
            const pid_t started = ::fork();
            if (started == 0)
            {
                struct sigaction hangUp = {};
                sigaction(SIGHUP, nullptr, &hangUp);
                const std::string blocked =
                    blockedHere() + (hangUp.sa_handler == SIG_IGN ? "" : " SIGHUP no longer ignored");
                [[maybe_unused]] const ssize_t written = ::write(pipe[1], blocked.data(), blocked.size());
                ::_exit(0);
            }
            ::close(pipe[1]);
            char piece[64];
            const ssize_t got = ::read(pipe[0], piece, sizeof piece);
            ::waitpid(started, nullptr, 0);
            if (got != 0)
                problems += " a started program: {" + std::string(piece, got > 0 ? got : 0) + "};";
            if (blockedHere() != "HUP INT QUIT TERM")
                problems += " the program itself no longer blocks them;";
            return problems;
        });
    EXPECT_EQ(problemsOf(child), "");
}

// A second Ctrl-C while a quit is held up: the process ends at once, killed by the signal as by its
// default action, though a library installed a handler for it.
TEST(EndSignals, EndingAtOnceIsTheDefaultActionWhateverHandlerALibraryInstalled)
{
    const Child child = inAChild(
        []() -> std::string
        {
            zu::blockEndSignals();
            installLibraryHandler(SIGINT);
            zu::endAtOnce(SIGINT);
        });
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status << ": " << child.said;
    EXPECT_EQ(WTERMSIG(child.status), SIGINT);
}

} // namespace
