#include "platform/server/HttpListener.h"

#include <Poco/Net/HTTPServerConnectionFactory.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>
#include <algorithm>

namespace corvane::server
{

// The request factory the connections see. Firing its stop event aborts every open connection,
// idle keep-alive ones too, as an HTTP server's stopAll does.
class StoppableFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit StoppableFactory(Poco::Net::HTTPRequestHandlerFactory::Ptr factory) : factory(std::move(factory))
    {
    }

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
    {
        return factory->createRequestHandler(request);
    }

    void abortConnections() { serverStopped(this, true); }

private:
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
};

Poco::Net::HTTPServerParams::Ptr makeServerParams(unsigned workers)
{
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(Poco::Timespan(5, 0));
    // Slow or idle clients each hold a worker; enough of them that a hundred
    // downloads and a few dozen stalled connections leave room for everyone.
    params->setMaxThreads(static_cast<int>(workers));
    params->setMaxQueued(256);
    // Also bounds a TLS handshake, which runs on the first read.
    params->setTimeout(Poco::Timespan(10, 0));
    return params;
}

HttpListener::HttpListener(const std::string& address, int port,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory, const ListenerLimits& limits)
    : HttpListener(Poco::Net::ServerSocket(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port)),
                                           listenBacklog),
                   std::move(factory), limits)
{
}

HttpListener::HttpListener(const Poco::Net::ServerSocket& socket,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr factory, const ListenerLimits& limits)
    : boundPort(socket.address().port())
{
    deadlines = std::make_unique<RequestDeadlines>(limits.requestTime, readersOf(limits.workers));
    connections = std::make_unique<ConnectionLimit>(limits.connectionsPerAddress);
    // A pool of its own: listeners sharing the process-wide pool starve each other.
    pool = std::make_unique<Poco::ThreadPool>(std::min(2, static_cast<int>(limits.workers)),
                                              static_cast<int>(limits.workers));
    requests = new StoppableFactory(deadlines->guard(std::move(factory)));
    const Poco::Net::HTTPServerParams::Ptr params = makeServerParams(limits.workers);
    server = std::make_unique<Poco::Net::TCPServer>(
        connections->wrap(new Poco::Net::HTTPServerConnectionFactory(params, requests)), *pool, socket,
        params);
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
    server->stop();
    requests->abortConnections();
}

} // namespace corvane::server
