/*
 * Reads the end signals from one descriptor and keeps the first in heard. The start-up asks
 * through stopIfTold, which throws, and the running server blocks in wait.
 */
#include "platform/server/EndSignalWatch.h"

#include "zu/EndSignals.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>

namespace corvane::server
{

EndSignalWatch::EndSignalWatch() : descriptor(zu::endSignalFile())
{
    if (descriptor < 0)
        throw std::runtime_error("cannot read the end signals");
}

void EndSignalWatch::look()
{
    if (heard == 0)
        heard = zu::nextEndSignal(descriptor);
}

void EndSignalWatch::stopIfTold()
{
    const auto now = std::chrono::steady_clock::now();
    if (heard == 0 && now >= nextLook)
    {
        nextLook = now + std::chrono::milliseconds(1);
        look();
    }
    if (heard != 0)
        throw StopTold{heard};
}

int EndSignalWatch::wait()
{
    // Looks before it polls, so a signal already kept or waiting returns at once; an interrupted
    // poll just leads to another look.
    for (look(); heard == 0; look())
    {
        pollfd watched = {descriptor, POLLIN, 0};
        if (poll(&watched, 1, -1) < 0 && errno != EINTR)
            throw std::runtime_error("cannot wait for the end signals");
    }
    return heard;
}

} // namespace corvane::server
