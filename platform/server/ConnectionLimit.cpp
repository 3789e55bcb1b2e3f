#include "platform/server/ConnectionLimit.h"

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>
#include <array>
#include <memory>
#include <sys/socket.h>

namespace corvane::server
{

namespace
{

std::string refusalAnswer()
{
    const std::string text = ConnectionLimit::refusalText;
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nRetry-After: 20\r\nConnection: close\r\n\r\n" + text;
}

// Never blocks: a refused client gets what fits into an empty send buffer and nothing more.
void answerRefusal(Poco::Net::StreamSocket& socket)
{
    static const std::string text = refusalAnswer();
    socket.sendBytes(text.data(), static_cast<int>(text.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    socket.shutdownSend();
    // A request already received but left unread would turn the close into a reset that
    // can discard the answer before the client reads it.
    std::array<char, 4096> unread;
    for (int round = 0; round < 16; ++round)
        if (::recv(socket.impl()->sockfd(), unread.data(), unread.size(), MSG_DONTWAIT) <= 0)
            break;
}

class RefusedConnection : public Poco::Net::TCPServerConnection
{
public:
    using TCPServerConnection::TCPServerConnection;

    void run() override { ConnectionLimit::refuse(socket()); }
};

class CountedConnection : public Poco::Net::TCPServerConnection
{
public:
    CountedConnection(const Poco::Net::StreamSocket& socket, Poco::Net::TCPServerConnection* inner,
                      ConnectionLimit& limit, std::string address)
        : TCPServerConnection(socket), inner(inner), limit(limit), address(std::move(address))
    {
    }
    ~CountedConnection() override
    {
        // The inner connection closes the socket as it ends; only then is the place free.
        inner.reset();
        limit.release(address);
    }

    void run() override { inner->run(); }

private:
    std::unique_ptr<Poco::Net::TCPServerConnection> inner;
    ConnectionLimit& limit;
    const std::string address;
};

class CountingFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    CountingFactory(ConnectionLimit& limit, Poco::Net::TCPServerConnectionFactory::Ptr factory)
        : limit(limit), factory(std::move(factory))
    {
    }

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        std::string address;
        try
        {
            address = socket.peerAddress().host().toString();
        }
        catch (const Poco::Exception&)
        {
            // Gone before it was served: nothing to count, nothing to answer.
            return new RefusedConnection(socket);
        }
        if (!limit.take(address))
            return new RefusedConnection(socket);
        try
        {
            return new CountedConnection(socket, factory->createConnection(socket), limit, address);
        }
        catch (...)
        {
            limit.release(address);
            throw;
        }
    }

private:
    ConnectionLimit& limit;
    Poco::Net::TCPServerConnectionFactory::Ptr factory;
};

} // namespace

ConnectionLimit::ConnectionLimit(unsigned perAddress) : perAddress(perAddress) {}

void ConnectionLimit::refuse(Poco::Net::StreamSocket& socket)
{
    // A TLS client is only closed: answering it would need a handshake it could stall.
    if (!socket.secure())
    {
        try
        {
            answerRefusal(socket);
        }
        catch (const Poco::Exception&)
        {
            // Gone already, or its buffer full: closing is refusal enough.
        }
    }
    // Closed here, not when the last copy goes: the deadline watcher holds one for a while.
    socket.close();
}

Poco::Net::TCPServerConnectionFactory::Ptr
ConnectionLimit::wrap(Poco::Net::TCPServerConnectionFactory::Ptr factory)
{
    return new CountingFactory(*this, std::move(factory));
}

bool ConnectionLimit::take(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex);
    unsigned& count = held[address];
    if (count >= perAddress)
        return false;
    ++count;
    return true;
}

void ConnectionLimit::release(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = held.find(address);
    if (it != held.end() && --it->second == 0)
        held.erase(it);
}

} // namespace corvane::server
