#pragma once

#include <chrono>
#include <string>

namespace corvane::server
{

// Worker threads of each listener.
constexpr unsigned defaultListenerWorkers = 128;
// Time a client has to send a whole request, twice the read time-out.
constexpr std::chrono::seconds defaultRequestTime{20};
// Connections one client address may hold on a listener at once: a quarter of its workers, so
// that one address, however many slow connections it opens, leaves workers for everyone else.
constexpr unsigned defaultConnectionsPerAddress = 32;

// What bounds each client of a listener.
struct ListenerLimits
{
    // Time a client has to send a whole request.
    std::chrono::milliseconds requestTime = defaultRequestTime;
    // Connections one client address may hold at once.
    unsigned connectionsPerAddress = defaultConnectionsPerAddress;
    // Worker threads; the connections still reading a request are bounded by readersOf(workers).
    unsigned workers = defaultListenerWorkers;
};

// What the command line sets. Each service reads the members it needs.
struct ServerOptions
{
    // The stand-in serves this machine only; a non-loopback address is refused.
    std::string address = "127.0.0.1";
    // 0 lets the system choose; the chosen port goes to the port file.
    int httpPort = 48080;
    // Written once every listener is up: one "name=port" line per listener.
    std::string portFile;

    // Root of the published folder (config/, data/, localization/, compare/).
    std::string bundleDir;
    // Where the stream file is built; a temporary folder when empty.
    std::string workDir;
    // Publish without a stream file, so clients download one file at a time.
    bool perFile = false;

    // Bounds on every listener.
    ListenerLimits limits;
};

} // namespace corvane::server
