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
// partly at once and the rest a few bytes (one, unless told) each interval, as a hostile or
// overloaded server would, until the client goes or the server stops. It tells what its clients
// did: how many requests they sent, and how many answers they left before the end.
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

    DrippingServer(Plan plan, std::chrono::milliseconds interval, std::size_t bytesPerDrip = 1);
    ~DrippingServer();

    std::string url(const std::string& path) const;
    // True once some answer has begun to drip.
    bool dripping() const { return dripStarted; }
    // Stops every drip, of answers begun and to come: their connections stay open and silent
    // until the client goes or the server stops.
    void hold() { held = true; }
    // Requests read so far.
    int requests() const { return requestsRead; }
    // Answers whose client went (closed or reset the connection) before they were whole.
    int walkedAway() const { return answersLeft; }

    // A whole answer: status 200 (or 206) and the body with its length.
    static std::string answer(const std::string& body, bool partial = false);

private:
    void acceptConnections();
    void serve(Poco::Net::StreamSocket socket);
    // Sends every byte; throws when the client has gone.
    static void sendAll(Poco::Net::StreamSocket& socket, const char* bytes, std::size_t size);
    // Reads what the client sends until it goes (true) or the server stops (false).
    bool waitUntilGone(Poco::Net::StreamSocket& socket) const;
    // Waits up to time; false when the server stops.
    bool pause(std::chrono::milliseconds time) const;

    const Plan plan;
    const std::chrono::milliseconds interval;
    const std::size_t bytesPerDrip;
    Poco::Net::ServerSocket listener;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dripStarted{false};
    std::atomic<bool> held{false};
    std::atomic<int> requestsRead{0};
    std::atomic<int> answersLeft{0};
    std::mutex lock;
    std::vector<std::thread> connections;
    std::thread acceptor;
};

} // namespace corvane::testing
