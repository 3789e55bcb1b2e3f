/*
 * Bounds how long a connection may spend reading a request and how many may read at once. The
 * accept filter calls admit, which enters the connection in a shared table with a deadline,
 * cutting another reader if there is no room. Around each request the guarded handler disarms and
 * rearms that entry, while a watcher thread shuts down those whose deadline has passed. The table
 * is used under one mutex, and its condition variable wakes the watcher and a waiting admit.
 */
#include "platform/server/RequestDeadlines.h"

#include "platform/server/ConnectionLimit.h"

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

// How often a newcomer that waits for room looks for connections closed meanwhile.
constexpr std::chrono::milliseconds closedPoll{10};

class AdmitOnAccept : public Poco::Net::TCPServerConnectionFilter
{
public:
    explicit AdmitOnAccept(RequestDeadlines& deadlines) : deadlines(deadlines) {}
    bool accept(const Poco::Net::StreamSocket& socket) override
    {
        if (deadlines.admit(socket))
            return true;
        // The copy shares the connection with the const original, so refusing it closes the same
        // connection.
        Poco::Net::StreamSocket refused(socket);
        ConnectionLimit::refuse(refused);
        return false;
    }

private:
    RequestDeadlines& deadlines;
};

// Ends the worker's blocked read; a socket the server has closed meanwhile is left alone.
void shutDown(const Poco::Net::StreamSocket& socket, int how)
{
    const poco_socket_t descriptor = socket.impl()->sockfd();
    if (descriptor != POCO_INVALID_SOCKET)
        ::shutdown(descriptor, how);
}

bool hasBody(const Poco::Net::HTTPServerRequest& request)
{
    // Without a Content-Length header the length is negative, so a request with neither header
    // counts as having no body.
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
        // Held across the handler's run, so that arm finds the table entry by the same socket
        // implementation that disarm used.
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
        // A null handler is passed on as null; wrapped, it would be called in handleRequest.
        return handler ? new GuardedHandler(deadlines, handler) : nullptr;
    }

private:
    RequestDeadlines& deadlines;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory;
};

} // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit, std::size_t maxReading)
    : limit(limit), maxReading(maxReading)
{
    // Started in the body, when the members are built, because watch uses them straight away.
    watcher = std::thread([this] { watch(); });
}

RequestDeadlines::~RequestDeadlines()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the watcher cannot test the flag and then miss the notification
        // before it sleeps.
        stopping = true;
    }
    changed.notify_all();
    watcher.join();
}

bool RequestDeadlines::admit(const Poco::Net::StreamSocket& socket)
{
    std::string address;
    try
    {
        address = socket.peerAddress().host().toString();
    }
    catch (const Poco::Exception&)
    {
        // Gone before it was accepted.
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        // Repeated in each round: the wait gives up the mutex, and connections may have closed or
        // stopped reading meanwhile.
        forgetClosed();
        const auto now = Clock::now();
        Clock::time_point retry;
        const Room room = makeRoom(address, now, retry);
        if (room == Room::Refused || stopping)
            return false;
        if (room == Room::Made)
            break;
        // The listener accepts nothing meanwhile: later newcomers wait in its backlog, in order.
        // A connection's close is not told, so the wait looks again now and then.
        changed.wait_until(lock, std::min(retry, now + closedPoll));
    }
    // The entry's own copy of the socket keeps the implementation alive, so the key cannot be
    // reused for another connection while the entry stands.
    connections[socket.impl()] = {socket, address, Clock::now() + limit, true};
    changed.notify_all();
    return true;
}

RequestDeadlines::Room RequestDeadlines::makeRoom(const std::string& address, Clock::time_point now,
                                                  Clock::time_point& retry)
{
    std::vector<Reader> readers;
    std::vector<Connection*> reading;
    for (auto& [key, connection] : connections)
        if (connection.reading)
        {
            readers.push_back({connection.address, connection.deadline});
            reading.push_back(&connection);
        }
    // Only connections still reading count here; those whose request is being answered after a
    // disarm take no room.
    if (readers.size() < maxReading)
        return Room::Made;
    const auto cut = readerToCut(readers, address);
    if (!cut)
        return Room::Refused;
    // A deadline is the arming time plus limit, so this gives back when the reader began. One
    // younger than cutAfter is spared for now, and retry tells admit when it may be cut.
    const auto armed = readers[*cut].deadline - limit;
    if (now < armed + cutAfter)
    {
        retry = armed + cutAfter;
        return Room::Wait;
    }
    // Only the reading side: an answer the connection may still be sending is not cut short.
    shutDown(reading[*cut]->socket, SHUT_RD);
    // Stops counting at once, though its entry stays until the socket is closed; otherwise the
    // next newcomer could choose it again.
    reading[*cut]->reading = false;
    return Room::Made;
}

std::optional<std::size_t> RequestDeadlines::readerToCut(const std::vector<Reader>& readers,
                                                         const std::string& address)
{
    std::map<std::string, std::size_t> held;
    for (const Reader& reader : readers)
        ++held[reader.address];
    const auto most = std::max_element(held.begin(), held.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == held.end())
        return std::nullopt;
    // The cut must not leave the newcomer's address with more readers than the one that gives way.
    // If it holds 2 and the largest holds 3, it is refused; at 4 one is cut, leaving 3 each. An
    // address with no reader yet may displace any largest holder, even one with a single reader.
    const auto own = held.find(address);
    if (own != held.end() && most->second < own->second + 2)
        return std::nullopt;
    // Among addresses that hold as many, the oldest reader: which address sorts first must not
    // decide (the loopback's first address would always give way to a crowd of one each).
    std::optional<std::size_t> oldest;
    // The same limit is added to each arming time, so the earliest deadline marks the reader armed
    // first.
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (held[readers[i].address] == most->second &&
            (!oldest || readers[i].deadline < readers[*oldest].deadline))
            oldest = i;
    return oldest;
}

void RequestDeadlines::arm(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = connections.find(socket.impl());
    // An entry already dropped as closed is not made anew: only admit adds connections.
    if (it == connections.end())
        return;
    it->second.reading = true;
    it->second.deadline = Clock::now() + limit;
    changed.notify_all();
}

void RequestDeadlines::disarm(const Poco::Net::StreamSocket& socket)
{
    // The watcher needs no waking: at the old deadline it finds the entry not reading and skips
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = connections.find(socket.impl());
    if (it != connections.end())
        it->second.reading = false;
}

// The caller holds the mutex. Closing a socket invalidates the descriptor in the implementation
// shared with the table, which is how a close shows here.
void RequestDeadlines::forgetClosed()
{
    for (auto it = connections.begin(); it != connections.end();)
        it =
            it->second.socket.impl()->sockfd() == POCO_INVALID_SOCKET ? connections.erase(it) : std::next(it);
}

void RequestDeadlines::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping)
    {
        forgetClosed();
        const auto now = Clock::now();
        // With nobody reading, the watcher still wakes after limit and drops closed entries.
        auto next = now + limit;
        for (auto& [key, connection] : connections)
        {
            if (!connection.reading)
                continue;
            if (connection.deadline <= now)
            {
                // Both directions, unlike the cut in makeRoom: a handler still reading a body or
                // sending its answer loses the connection too.
                shutDown(connection.socket, SHUT_RDWR);
                // Keeps later rounds from shutting it down again and frees its room for a
                // newcomer.
                connection.reading = false;
            }
            else
                next = std::min(next, connection.deadline);
        }
        changed.wait_until(lock, next);
    }
}

Poco::Net::TCPServerConnectionFilter::Ptr RequestDeadlines::filter()
{
    // The filter, like the factory from guard, keeps a plain reference to this object, which must
    // outlive the server using them.
    return new AdmitOnAccept(*this);
}

Poco::Net::HTTPRequestHandlerFactory::Ptr
RequestDeadlines::guard(Poco::Net::HTTPRequestHandlerFactory::Ptr factory)
{
    return new GuardedFactory(*this, std::move(factory));
}

} // namespace corvane::server
