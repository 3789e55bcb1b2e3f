#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing
{

// A raw HTTP server on 127.0.0.1 that answers one request per connection with a text it sends
// partly at once and the rest a byte each interval, as a hostile server would, until the
// client goes or the server stops.
class DrippingServer
{
public:
    struct Answer
    {
        std::string atOnce;
        std::string dripped;
    };
    // The answer for a request's target.
    using Plan = std::function<Answer(const std::string& target)>;

    DrippingServer(Plan plan, std::chrono::milliseconds interval);
    ~DrippingServer();

    std::string url(const std::string& path) const;
    // True once some answer has begun to drip.
    bool dripping() const { return dripStarted; }

    // A whole answer: status 200 (or 206) and the body with its length.
    static std::string answer(const std::string& body, bool partial = false);

private:
    void acceptConnections();
    void serve(Poco::Net::StreamSocket socket);
    // Waits up to time; false when the server stops.
    bool pause(std::chrono::milliseconds time) const;

    const Plan plan;
    const std::chrono::milliseconds interval;
    Poco::Net::ServerSocket listener;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dripStarted{false};
    std::mutex lock;
    std::vector<std::thread> connections;
    std::thread acceptor;
};

} // namespace corvane::testing
