#include "platform/server/testing/DrippingServer.h"

#include <Poco/Exception.h>
#include <sys/socket.h>

namespace corvane::testing
{

namespace
{
// How often the server's waits look at stop.
const Poco::Timespan pollInterval(0, 20000);
} // namespace

DrippingServer::DrippingServer(Plan plan, std::chrono::milliseconds interval)
    : plan(std::move(plan)), interval(interval), listener(Poco::Net::SocketAddress("127.0.0.1", 0))
{
    acceptor = std::thread([this] { acceptConnections(); });
}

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

std::string DrippingServer::answer(const std::string& body, bool partial)
{
    return std::string(partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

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
        connections.emplace_back([this, socket] { serve(socket); });
    }
}

void DrippingServer::serve(Poco::Net::StreamSocket socket)
{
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
        const auto start = request.find(' ') + 1;
        const Answer planned = plan(request.substr(start, request.find(' ', start) - start));
        socket.sendBytes(planned.atOnce.data(), static_cast<int>(planned.atOnce.size()), MSG_NOSIGNAL);
        for (char byte : planned.dripped)
        {
            dripStarted = true;
            if (!pause(interval) || socket.sendBytes(&byte, 1, MSG_NOSIGNAL) != 1)
                return;
        }
    }
    catch (const Poco::Exception&)
    {
        // The client went.
    }
}

} // namespace corvane::testing
