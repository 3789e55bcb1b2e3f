#include "zu/EndSignals.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zu
{

namespace
{
const int allEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t fourEndSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : allEndSignals)
        sigaddset(&signals, signal);
    return signals;
}

// What blockEndSignals found: the end signals heard, set once before any thread starts.
bool blocked = false;
sigset_t heardAtStart;

// Set by continueInNextFork for the next fork of its thread alone; a fork copies it into its child.
thread_local bool continuing = false;

void forgetContinuing()
{
    continuing = false;
}

// In the child of a fork, before it runs on: the program it then starts has the end signals as
// this process had them from the user's shell. A fork that goes on with this program keeps them
// blocked, to be read as here.
void restoreInChild()
{
    if (continuing)
    {
        continuing = false;
        return;
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : allEndSignals)
        if (sigismember(&heardAtStart, signal) == 0)
            sigaction(signal, &ignore, nullptr);
    const sigset_t four = fourEndSignals();
    pthread_sigmask(SIG_UNBLOCK, &four, nullptr);
}

// For the four, whichever thread makes it: what blockEndSignals blocks, not what that thread does.
int makeEndSignalFile()
{
    const sigset_t four = fourEndSignals();
    return signalfd(-1, &four, SFD_NONBLOCK | SFD_CLOEXEC);
}
} // namespace

sigset_t endSignals()
{
    if (blocked)
        return heardAtStart;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : allEndSignals)
    {
        struct sigaction action;
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
            sigaddset(&signals, signal);
    }
    return signals;
}

sigset_t blockEndSignals()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       heardAtStart = endSignals();
                       blocked = true;
                       pthread_atfork(nullptr, forgetContinuing, restoreInChild);
                   });
    // One started ignored too: a library may install a handler over it.
    const sigset_t four = fourEndSignals();
    pthread_sigmask(SIG_BLOCK, &four, nullptr);
    return four;
}

void continueInNextFork()
{
    continuing = true;
}

int endSignalFile()
{
    static const int descriptor = makeEndSignalFile();
    return descriptor;
}

int nextEndSignal(int descriptor)
{
    const sigset_t heard = endSignals();
    for (;;)
    {
        signalfd_siginfo read;
        const ssize_t got = ::read(descriptor, &read, sizeof read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof read))
            return 0;
        const int signal = static_cast<int>(read.ssi_signo);
        if (sigismember(&heard, signal) == 1)
            return signal;
    }
}

void endAtOnce(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Sent to this thread, where it waits blocked until the thread lets it in.
    ::raise(signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // Never reached: the default action of an end signal ends the process.
    std::_Exit(128 + signal);
}

} // namespace zu
