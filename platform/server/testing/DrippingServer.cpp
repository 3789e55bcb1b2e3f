/*
 * Answers HTTP requests on loopback slowly: a first part at once, then the rest in small pieces
 * with a pause before each. One thread accepts connections and gives each its own, which reads a
 * request, asks plan for the answer to its path and sends it. The threads share stopping, which
 * ends their polling waits, held, which stalls an answer, and the counts a test can read.
 */
#include "platform/server/testing/DrippingServer.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <sys/socket.h>

namespace corvane::testing
{

namespace
{
// How often the server's waits look at stop.
const Poco::Timespan pollInterval(0, 20000);
} // namespace

// Pieces of 0 bytes would keep serve() looping for ever, so at least 1 is taken. Port 0 lets the
// system pick a free port, which url() reads back.
DrippingServer::DrippingServer(Plan plan, std::chrono::milliseconds interval, std::size_t bytesPerDrip)
    : plan(std::move(plan)), interval(interval), bytesPerDrip(std::max<std::size_t>(bytesPerDrip, 1)),
      listener(Poco::Net::SocketAddress("127.0.0.1", 0))
{
    acceptor = std::thread([this] { acceptConnections(); });
}

// The acceptor is joined first, so that no connection is added while the others are joined.
// Holding the lock meanwhile blocks none of them, since serve() does not take it.
DrippingServer::~DrippingServer()
{
    stopping = true;
    acceptor.join();
    std::lock_guard<std::mutex> guard(lock);
    for (std::thread& connection : connections)
        connection.join();
}

std::string DrippingServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(listener.address().port()) + path;
}

// Content-Length counts the whole body, so a client can tell that an answer broke off. The
// connection is to close because serve() reads one request on each.
std::string DrippingServer::answer(const std::string& body, bool partial)
{
    return std::string(partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Sleeps in steps of 10 ms to notice a stop soon; false means that the server is stopping.
bool DrippingServer::pause(std::chrono::milliseconds time) const
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !stopping;
}

void DrippingServer::acceptConnections()
{
    while (!stopping)
    {
        if (!listener.poll(pollInterval, Poco::Net::Socket::SELECT_READ))
            continue;
        Poco::Net::StreamSocket socket = listener.acceptConnection();
        std::lock_guard<std::mutex> guard(lock);
        // Copies of a Poco socket share one connection, so the thread's copy keeps it open after
        // this one goes.
        connections.emplace_back([this, socket] { serve(socket); });
    }
}

void DrippingServer::sendAll(Poco::Net::StreamSocket& socket, const char* bytes, std::size_t size)
{
    while (size > 0)
    {
        // One call may send only part, hence the loop. Without MSG_NOSIGNAL, writing to a client
        // that has gone could raise SIGPIPE and end the test process.
        const int sent = socket.sendBytes(bytes, static_cast<int>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            throw Poco::IOException("the client went");
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// What the client still sends is thrown away. A reset throws instead of returning, and serve()
// counts it in its catch.
bool DrippingServer::waitUntilGone(Poco::Net::StreamSocket& socket) const
{
    char buffer[1024];
    while (!stopping)
        if (socket.poll(pollInterval, Poco::Net::Socket::SELECT_READ) &&
            socket.receiveBytes(buffer, sizeof buffer) <= 0)
            return true;
    return false;
}

void DrippingServer::serve(Poco::Net::StreamSocket socket)
{
    bool answering = false;
    try
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            if (stopping)
                return;
            if (!socket.poll(pollInterval, Poco::Net::Socket::SELECT_READ))
                continue;
            const int n = socket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++requestsRead;
        // In "GET /a/b HTTP/1.1" start is 4 and the next space is at 8, so plan gets the four
        // characters "/a/b".
        const auto start = request.find(' ') + 1;
        const Answer planned = plan(request.substr(start, request.find(' ', start) - start));
        answering = true;
        sendAll(socket, planned.atOnce.data(), planned.atOnce.size());
        for (std::size_t sent = 0; sent < planned.dripped.size();)
        {
            dripStarted = true;
            if (!pause(interval))
                return;
            // Looked at after each pause, so an answer can also be stalled midway.
            if (held)
            {
                answersLeft += waitUntilGone(socket) ? 1 : 0;
                return;
            }
            // The last piece may be smaller: 10 bytes at 4 a drip go as 4, 4 and 2.
            const std::size_t size = std::min(bytesPerDrip, planned.dripped.size() - sent);
            sendAll(socket, planned.dripped.data() + sent, size);
            sent += size;
        }
    }
    catch (const Poco::Exception&)
    {
        // The client went, before its answer was whole when one was begun.
        answersLeft += answering ? 1 : 0;
    }
}

} // namespace corvane::testing
