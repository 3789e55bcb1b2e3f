#pragma once

#include "platform/server/AccountStore.h"
#include "platform/server/ClientService.h"
#include "platform/server/HttpListener.h"
#include "platform/server/ServerOptions.h"

#include <Poco/Util/OptionSet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::server
{

// Command-line settings of the "/client" side.
struct ClientOptions
{
    // 0 lets the system choose; the chosen port goes to the port file as "https".
    int httpsPort = 48443;
    // Defaults: the build's loopback certificate, ../certs beside the program.
    std::string certificateFile;
    std::string privateKeyFile;
    // Default: ../server-data/accounts.json beside the program.
    std::string accountsFile;
    // Handshakes from older clients are answered with the outdated-version code.
    std::string minClientVersion = "1.0.0";
    // Bounds on each client of the listener.
    ListenerLimits limits;
};

void defineClientOptions(Poco::Util::OptionSet& set);
// True when the option was one of the client side's.
bool handleClientOption(ClientOptions& options, const std::string& name, const std::string& value);
// Fills the default paths from the program's folder and checks the port.
void completeClientOptions(ClientOptions& options, const std::string& programDir);

// The HTTPS listener of "/client" with its accounts, bound at construction.
class ClientEndpoint
{
public:
    // betweenEntries may throw to stop the accounts' load (AccountStore).
    ClientEndpoint(const ClientOptions& options, const std::string& address,
                   std::vector<std::string> syncUrls, const std::function<void()>& betweenEntries = {});

    void start() { listener->start(); }
    void stop() { listener->stop(); }
    int port() const { return listener->port(); }

private:
    // Declared first: the listener's threads use the accounts until it is gone.
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<HttpListener> listener;
};

} // namespace corvane::server
