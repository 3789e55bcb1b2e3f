#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::server
{

// A whole request must arrive within a time limit, however slowly its bytes trickle in: the read
// time-out alone ends only clients that fall silent. A connection is armed when it is accepted
// and again after each answer; once a request is wholly read it is disarmed. A connection still
// armed at its deadline is shut down, which ends the worker's blocked read.
//
// Connections still reading a request hold workers however many addresses they come from, so
// their number is bounded across all addresses, below the workers: once the bound is reached a
// newcomer takes the place of the oldest reader of the addresses that hold most (see readerToCut),
// or is refused. Slow or idle clients thus never leave a new client without a worker. A reader
// younger than cutAfter is being served, not slow: rather than cut it, the newcomer waits (and
// the listener with it, so later ones wait in its backlog, in the order they came) until a reader
// is done or has read that long. A crowd of fast clients from ever new addresses thus queues
// instead of cutting one another's connections, and everyone else's, before they are read.
class RequestDeadlines
{
public:
    using Clock = std::chrono::steady_clock;

    RequestDeadlines(std::chrono::milliseconds limit, std::size_t maxReading);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // Arms a new connection; false when it is refused. May wait up to cutAfter for room.
    bool admit(const Poco::Net::StreamSocket& socket);
    static constexpr std::chrono::milliseconds cutAfter{500};
    void arm(const Poco::Net::StreamSocket& socket);
    void disarm(const Poco::Net::StreamSocket& socket);

    // Admits every accepted connection or refuses it at once.
    Poco::Net::TCPServerConnectionFilter::Ptr filter();
    // Wraps a factory so its handlers disarm once the request is read and re-arm after the answer.
    Poco::Net::HTTPRequestHandlerFactory::Ptr guard(Poco::Net::HTTPRequestHandlerFactory::Ptr factory);

    struct Reader
    {
        std::string address;
        Clock::time_point deadline;
    };
    // Which of the readers gives way to a newcomer from the address when every place is taken:
    // the oldest of the addresses holding most. An address that holds no place always gets one;
    // another only from an address holding at least two more, so that crowds of equal size do not
    // take places from each other back and forth. Nothing when the newcomer is refused.
    static std::optional<std::size_t> readerToCut(const std::vector<Reader>& readers,
                                                  const std::string& address);

private:
    struct Connection
    {
        // Holding the socket keeps its descriptor from being freed; the server's own close
        // marks it closed, so a connection that already ended is left alone and forgotten.
        Poco::Net::StreamSocket socket;
        std::string address;
        Clock::time_point deadline;
        bool reading = true;
    };

    void watch();
    void forgetClosed();
    enum class Room
    {
        Made,
        Refused,
        // Every reader that could give way is younger than cutAfter: look again at retry.
        Wait
    };
    // Makes room for a newcomer from the address.
    Room makeRoom(const std::string& address, Clock::time_point now, Clock::time_point& retry);

    const std::chrono::milliseconds limit;
    const std::size_t maxReading;
    std::mutex mutex;
    std::condition_variable changed;
    // Every open connection the listener admitted, by its socket.
    std::map<const void*, Connection> connections;
    bool stopping = false;
    std::thread watcher;
};

} // namespace corvane::server
