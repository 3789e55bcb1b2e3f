#pragma once

#include "platform/server/ConnectionLimit.h"
#include "platform/server/RequestDeadlines.h"
#include "platform/server/ServerOptions.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>
#include <chrono>
#include <memory>
#include <string>

namespace corvane::server
{

// One plain-HTTP listening socket with its server threads, bound at construction
// (so a port of 0 is resolved at once) and serving after start().
class HttpListener
{
public:
    HttpListener(const std::string& address, int port, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                 const ListenerLimits& limits);
    // Serves on a socket bound by the caller (a TLS socket, for instance).
    HttpListener(const Poco::Net::ServerSocket& socket, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                 const ListenerLimits& limits);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    void start();
    // Aborts open keep-alive connections too, so a stop never waits for idle clients.
    void stop();
    int port() const { return boundPort; }

private:
    // Declared before the server: its threads use them until it is gone.
    std::unique_ptr<RequestDeadlines> deadlines;
    std::unique_ptr<ConnectionLimit> connections;
    std::unique_ptr<Poco::ThreadPool> pool;
    // Every open connection watches its event; firing it aborts them.
    Poco::SharedPtr<class StoppableFactory> requests;
    std::unique_ptr<Poco::Net::TCPServer> server;
    int boundPort = 0;
    bool running = false;
};

// Connections of a listener still reading a request, from all addresses together: three
// quarters of its workers, so that slow or idle clients leave workers to answer the requests
// that have arrived and to take a newcomer's in place of one of them.
constexpr unsigned readersOf(unsigned workers)
{
    return workers * 3 / 4;
}
// Connections the system holds until the listener accepts them. A burst of clients that reconnect
// at once after a refusal must not fill it: a connection the system drops waits a second to retry.
constexpr int listenBacklog = 1024;

// The parameters of a listener with so many workers.
Poco::Net::HTTPServerParams::Ptr makeServerParams(unsigned workers);

} // namespace corvane::server
