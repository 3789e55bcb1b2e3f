#include "platform/server/RequestDeadlines.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <algorithm>
#include <memory>
#include <sys/socket.h>

namespace corvane::server
{

namespace
{

class ArmOnAccept : public Poco::Net::TCPServerConnectionFilter
{
public:
    explicit ArmOnAccept(RequestDeadlines& deadlines) : deadlines(deadlines) {}
    bool accept(const Poco::Net::StreamSocket& socket) override
    {
        deadlines.arm(socket);
        return true;
    }

private:
    RequestDeadlines& deadlines;
};

bool hasBody(const Poco::Net::HTTPServerRequest& request)
{
    return request.getChunkedTransferEncoding() || request.getContentLength64() > 0;
}

class GuardedHandler : public Poco::Net::HTTPRequestHandler
{
public:
    GuardedHandler(RequestDeadlines& deadlines, Poco::Net::HTTPRequestHandler* handler)
        : deadlines(deadlines), handler(handler)
    {
    }

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
        if (!impl)
        {
            handler->handleRequest(request, response);
            return;
        }
        const Poco::Net::StreamSocket socket = impl->socket();
        // A body is read by the handler, so its deadline runs on through the answer.
        if (!hasBody(request))
            deadlines.disarm(socket);
        handler->handleRequest(request, response);
        // The next request on a kept-alive connection gets a deadline of its own.
        deadlines.arm(socket);
    }

private:
    RequestDeadlines& deadlines;
    std::unique_ptr<Poco::Net::HTTPRequestHandler> handler;
};

class GuardedFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    GuardedFactory(RequestDeadlines& deadlines, Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
        : deadlines(deadlines), factory(std::move(factory))
    {
    }

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
    {
        Poco::Net::HTTPRequestHandler* handler = factory->createRequestHandler(request);
        return handler ? new GuardedHandler(deadlines, handler) : nullptr;
    }

private:
    RequestDeadlines& deadlines;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
};

} // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit) : limit(limit)
{
    watcher = std::thread([this] { watch(); });
}

RequestDeadlines::~RequestDeadlines()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    watcher.join();
}

void RequestDeadlines::arm(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    armed[socket.impl()] = {socket, std::chrono::steady_clock::now() + limit};
    changed.notify_all();
}

void RequestDeadlines::disarm(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    armed.erase(socket.impl());
}

void RequestDeadlines::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping)
    {
        const auto now = std::chrono::steady_clock::now();
        auto next = now + limit;
        for (auto it = armed.begin(); it != armed.end();)
        {
            if (it->second.deadline <= now)
            {
                const poco_socket_t descriptor = it->second.socket.impl()->sockfd();
                if (descriptor != POCO_INVALID_SOCKET)
                    ::shutdown(descriptor, SHUT_RDWR);
                it = armed.erase(it);
            }
            else
            {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        changed.wait_until(lock, next);
    }
}

Poco::Net::TCPServerConnectionFilter::Ptr RequestDeadlines::filter()
{
    return new ArmOnAccept(*this);
}

Poco::Net::HTTPRequestHandlerFactory::Ptr
RequestDeadlines::guard(Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
{
    return new GuardedFactory(*this, std::move(factory));
}

} // namespace corvane::server
