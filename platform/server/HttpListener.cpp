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
    params->setMaxThreads(16);
    params->setMaxQueued(64);
    params->setTimeout(Poco::Timespan(30, 0));
    return params;
}

HttpListener::HttpListener(const std::string& address, int port,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
    : HttpListener(
          Poco::Net::ServerSocket(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port))),
          std::move(factory))
{
}

HttpListener::HttpListener(const Poco::Net::ServerSocket& socket,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
    : boundPort(socket.address().port())
{
    server = std::make_unique<Poco::Net::HTTPServer>(factory, socket, makeServerParams());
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
