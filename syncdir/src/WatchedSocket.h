#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace syncdir
{

// How long a server may take. Each request starts a transfer, which must bring at least
// minBytesPerWindow in every window (its answer head and body alike) or end, and may never
// fall silent for readTimeout; a server that drips a byte now and then is dropped.
struct TransferLimits
{
    std::chrono::milliseconds readTimeout{15000};
    std::chrono::milliseconds window{15000};
    std::int64_t minBytesPerWindow = 64 * 1024;
};

// A socket whose every wait (connect, receive) is short polls that hear cancel, so a
// transfer ends soon after it, whatever the server does.
class WatchedSocketImpl : public Poco::Net::StreamSocketImpl
{
public:
    WatchedSocketImpl(const std::atomic<bool>& cancelled, const TransferLimits& limits, std::string server);

    using Poco::Net::StreamSocketImpl::connect;
    using Poco::Net::StreamSocketImpl::receiveBytes;
    using Poco::Net::StreamSocketImpl::sendBytes;

    void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override;
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    int receiveBytes(void* buffer, int length, int flags = 0) override;

private:
    using Clock = std::chrono::steady_clock;
    // Waits until the socket is ready for mode; raises on cancel, silence or a slow transfer.
    void waitFor(int mode, Clock::time_point silentSince);
    void checkPace(Clock::time_point now) const;

    const std::atomic<bool>& cancelled;
    const TransferLimits limits;
    const std::string server;
    Clock::time_point windowStart;
    std::int64_t windowBytes = 0;
};

// A client session for host:port on a watched socket.
std::unique_ptr<Poco::Net::HTTPClientSession> openWatchedSession(const std::string& host, Poco::UInt16 port,
                                                                 const std::atomic<bool>& cancelled,
                                                                 const TransferLimits& limits);

} // namespace syncdir
