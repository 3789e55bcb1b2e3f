#pragma once

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <map>
#include <mutex>
#include <string>

namespace corvane::server
{

// Counts the open connections of each client address, so that one address, however many slow
// connections it opens, leaves workers for everyone else. A connection past the limit is refused at
// once, before anything is read: a plain-HTTP client gets a short 503 answer, a TLS client is
// closed. Thread-safe.
class ConnectionLimit
{
public:
    static constexpr const char* refusalText = "Too many connections from your address; try again later.\n";

    explicit ConnectionLimit(unsigned perAddress);

    // The listener's connection factory with every connection counted while it lives.
    Poco::Net::TCPServerConnectionFactory::Ptr wrap(Poco::Net::TCPServerConnectionFactory::Ptr factory);

    // Answers a refused connection without blocking and closes it.
    static void refuse(Poco::Net::StreamSocket& socket);

    // Takes a place for the address; false when the address holds the limit already.
    bool take(const std::string& address);
    void release(const std::string& address);

private:
    const unsigned perAddress;
    std::mutex mutex;
    // Only addresses with open connections, so the table is bounded by the connections.
    std::map<std::string, unsigned> held;
};

} // namespace corvane::server
