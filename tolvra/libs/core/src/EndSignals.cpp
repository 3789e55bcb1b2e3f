#include "zu/EndSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zu
{

namespace
{
const int allEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

int pipeWriteEnd = -1;

void writeSignalNumber(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to hear: one more adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &number, 1);
    errno = saved;
}

int makeEndSignalPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    pipeWriteEnd = ends[1];
    const sigset_t heard = endSignals();
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    // The other threads' system calls go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (const int signal : allEndSignals)
        if (sigismember(&heard, signal) == 1)
            ::sigaction(signal, &action, nullptr);
    return ends[0];
}
} // namespace

sigset_t endSignals()
{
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

int endSignalPipe()
{
    static const int readEnd = makeEndSignalPipe();
    return readEnd;
}

int nextEndSignal(int pipe)
{
    unsigned char number = 0;
    ssize_t got = -1;
    do
        got = ::read(pipe, &number, 1);
    while (got < 0 && errno == EINTR);
    return got == 1 ? number : 0;
}

} // namespace zu
