#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace corvane::server
{

// A whole request must arrive within a time limit, however slowly its bytes trickle in: the read
// time-out alone ends only clients that fall silent. A connection is armed when it is accepted
// and again after each answer; once a request is wholly read it is disarmed. A connection still
// armed at its deadline is shut down, which ends the worker's blocked read.
class RequestDeadlines
{
public:
    explicit RequestDeadlines(std::chrono::milliseconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    void arm(const Poco::Net::StreamSocket& socket);
    void disarm(const Poco::Net::StreamSocket& socket);

    // Arms every accepted connection.
    Poco::Net::TCPServerConnectionFilter::Ptr filter();
    // Wraps a factory so its handlers disarm once the request is read and re-arm after the answer.
    Poco::Net::HTTPRequestHandlerFactory::Ptr guard(Poco::Net::HTTPRequestHandlerFactory::Ptr factory);

private:
    struct Armed
    {
        // Holding the socket keeps its descriptor from being freed; the server's own close
        // marks it closed, so an expired connection that already ended is left alone.
        Poco::Net::StreamSocket socket;
        std::chrono::steady_clock::time_point deadline;
    };

    void watch();

    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<const void*, Armed> armed;
    bool stopping = false;
    std::thread watcher;
};

} // namespace corvane::server
