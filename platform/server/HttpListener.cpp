#include "platform/server/HttpListener.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

namespace corvane::server
{

Poco::Net::HTTPServerParams::Ptr makeServerParams()
{
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(Poco::Timespan(5, 0));
    // Slow or idle clients each hold a worker; enough of them that a hundred
    // downloads and a few dozen stalled connections leave room for everyone.
    params->setMaxThreads(listenerWorkers);
    params->setMaxQueued(256);
    // Also bounds a TLS handshake, which runs on the first read.
    params->setTimeout(Poco::Timespan(10, 0));
    return params;
}

HttpListener::HttpListener(const std::string& address, int port,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                           std::chrono::milliseconds requestTime)
    : HttpListener(
          Poco::Net::ServerSocket(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port))),
          std::move(factory), requestTime)
{
}

HttpListener::HttpListener(const Poco::Net::ServerSocket& socket,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                           std::chrono::milliseconds requestTime)
    : boundPort(socket.address().port())
{
    deadlines = std::make_unique<RequestDeadlines>(requestTime);
    // A pool of its own: listeners sharing the process-wide pool starve each other.
    pool = std::make_unique<Poco::ThreadPool>(2, listenerWorkers);
    server = std::make_unique<Poco::Net::HTTPServer>(deadlines->guard(std::move(factory)), *pool, socket,
                                                     makeServerParams());
    server->setConnectionFilter(deadlines->filter());
}

HttpListener::~HttpListener()
{
    stop();
}

void HttpListener::start()
{
    server->start();
    running = true;
}

void HttpListener::stop()
{
    if (!running)
        return;
    running = false;
    server->stopAll(true);
}

} // namespace corvane::server
