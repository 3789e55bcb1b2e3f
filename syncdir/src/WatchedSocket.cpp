/*
 * Replaces blocking waits by polls of 50 ms, between which a cancel set by another thread is
 * heard. sendBytes opens a pace window, receiveBytes adds to it and restarts it once enough has
 * come, and checkPace ends a transfer whose window ran out first. openWatchedSession puts such a
 * socket under an HTTP session.
 */
#include "syncdir/src/WatchedSocket.h"

#include "zu/Formatter.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

namespace syncdir
{

namespace
{
// How often a wait looks at cancel: well inside the second a cancel may take.
const Poco::Timespan pollInterval(0, 50000);

long long milliseconds(std::chrono::milliseconds time)
{
    return static_cast<long long>(time.count());
}
} // namespace

// The cancel flag is held by reference and must outlive the socket; the limits are copied.
WatchedSocketImpl::WatchedSocketImpl(const std::atomic<bool>& cancelled, const TransferLimits& limits,
                                     std::string server)
    : cancelled(cancelled), limits(limits), server(std::move(server)), windowStart(Clock::now())
{
}

void WatchedSocketImpl::connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout)
{
    // Starts the connection without waiting for it, so that the loop below does the waiting.
    connectNB(address);
    const auto deadline = Clock::now() + std::chrono::microseconds(timeout.totalMicroseconds());
    while (!poll(pollInterval, SELECT_WRITE | SELECT_ERROR))
    {
        if (cancelled)
            throw Poco::Net::NetException("cancelled while connecting to " + server);
        if (Clock::now() >= deadline)
            throw Poco::TimeoutException("cannot connect to " + server);
    }
    // A failed connection ends the polling as well, so only the socket's error tells it from a
    // made one.
    if (const int code = socketError())
        error(code, server);
    setBlocking(true);
}

// A request starts a transfer: its answer has a fresh window.
int WatchedSocketImpl::sendBytes(const void* buffer, int length, int flags)
{
    // A request sent in several pieces restarts the window with each, so the time runs from the
    // last.
    windowStart = Clock::now();
    windowBytes = 0;
    return StreamSocketImpl::sendBytes(buffer, length, flags);
}

int WatchedSocketImpl::receiveBytes(void* buffer, int length, int flags)
{
    // Silence is measured afresh for each receive, while the pace window runs on across them.
    waitFor(SELECT_READ, Clock::now());
    const int n = StreamSocketImpl::receiveBytes(buffer, length, flags);
    const auto now = Clock::now();
    windowBytes += n > 0 ? n : 0;
    // With a minimum of 65536, receives of 40000 and 30000 bytes reach 70000 and start a new
    // window at 0; the surplus is not carried over.
    if (windowBytes >= limits.minBytesPerWindow)
    {
        windowStart = now;
        windowBytes = 0;
    }
    else
    {
        // Needed besides the check in waitFor: a server that drips bytes fast enough for the first
        // poll to succeed would never meet that one.
        checkPace(now);
    }
    return n;
}

void WatchedSocketImpl::waitFor(int mode, Clock::time_point silentSince)
{
    // An error on the socket ends the wait too, and is left for the receive that follows.
    while (!poll(pollInterval, mode | SELECT_ERROR))
    {
        if (cancelled)
            throw Poco::Net::NetException("cancelled while waiting for " + server);
        const auto now = Clock::now();
        if (now - silentSince >= limits.readTimeout)
            throw Poco::TimeoutException(
                zu::format("no answer from %s for %s ms", server, milliseconds(limits.readTimeout)));
        checkPace(now);
    }
}

void WatchedSocketImpl::checkPace(Clock::time_point now) const
{
    if (now - windowStart >= limits.window)
        throw Poco::TimeoutException(zu::format("server %s too slow: %s bytes in %s ms", server, windowBytes,
                                                milliseconds(limits.window)));
}

std::unique_ptr<Poco::Net::HTTPClientSession> openWatchedSession(const std::string& host, Poco::UInt16 port,
                                                                 const std::atomic<bool>& cancelled,
                                                                 const TransferLimits& limits)
{
    const std::string server = host + ":" + std::to_string(port);
    // The StreamSocket takes over the new socket object, so nothing here deletes it.
    auto session = std::make_unique<Poco::Net::HTTPClientSession>(
        Poco::Net::StreamSocket(new WatchedSocketImpl(cancelled, limits, server)));
    session->setHost(host);
    session->setPort(port);
    return session;
}

} // namespace syncdir
