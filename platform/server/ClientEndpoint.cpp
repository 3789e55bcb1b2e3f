/*
 * Takes the settings of the "/client" side from option definitions to a bound HTTPS listener.
 * Options are defined, then handled one by one into ClientOptions, then completed with default
 * paths and a port check; the endpoint's constructor relies on that last step having run. It
 * builds the account store, puts a service on top, routes the "/client" prefix to it and opens the
 * TLS socket that the listener serves.
 */
#include "platform/server/ClientEndpoint.h"

#include "platform/server/ClientRequestHandler.h"
#include "platform/server/RequestRouter.h"
#include "platform/server/ServerContext.h"

#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>
#include <Poco/Util/Option.h>
#include <stdexcept>

namespace corvane::server
{

namespace
{

// The folder is a sibling of the program's own: makeDirectory turns the last path part into a
// directory so that popDirectory can drop it. From "/opt/app/bin", "certs" and "server.pem" come
// out as "/opt/app/certs/server.pem".
std::string besideProgram(const std::string& programDir, const char* folder, const char* file)
{
    Poco::Path path(programDir);
    path.makeDirectory();
    path.popDirectory();
    path.pushDirectory(folder);
    path.setFileName(file);
    return path.toString();
}

} // namespace

void defineClientOptions(Poco::Util::OptionSet& set)
{
    // Each option may be left out but needs a value when given. The names have to match those
    // compared in handleClientOption, which returns false for others.
    auto add = [&set](const char* name, const char* help)
    { set.addOption(Poco::Util::Option(name, "", help, false).argument("value")); };
    add("https-port", "port of the HTTPS listener of /client, 0 for any free port (default 48443)");
    add("certificate", "server certificate, PEM (default ../certs/server.pem beside the program)");
    add("private-key", "private key of the certificate, PEM (default ../certs/server.key)");
    add("accounts", "accounts file (default ../server-data/accounts.json beside the program)");
    add("min-client-version", "oldest client version the handshake accepts (default 1.0.0)");
}

bool handleClientOption(ClientOptions& options, const std::string& name, const std::string& value)
{
    if (name == "https-port")
        options.httpsPort = Poco::NumberParser::parse(value);
    else if (name == "certificate")
        options.certificateFile = value;
    else if (name == "private-key")
        options.privateKeyFile = value;
    else if (name == "accounts")
        options.accountsFile = value;
    else if (name == "min-client-version")
        options.minClientVersion = value;
    else
        return false;
    return true;
}

void completeClientOptions(ClientOptions& options, const std::string& programDir)
{
    // The constructor narrows the port to 16 bits, where 70000 would silently become 4464, so the
    // range is checked here first.
    if (options.httpsPort < 0 || options.httpsPort > 65535)
        throw std::runtime_error("invalid HTTPS port: " + std::to_string(options.httpsPort));
    if (options.certificateFile.empty())
        options.certificateFile = besideProgram(programDir, "certs", "server.pem");
    if (options.privateKeyFile.empty())
        options.privateKeyFile = besideProgram(programDir, "certs", "server.key");
    if (options.accountsFile.empty())
        options.accountsFile = besideProgram(programDir, "server-data", "accounts.json");
}

ClientEndpoint::ClientEndpoint(const ClientOptions& options, const std::string& address,
                               std::vector<std::string> syncUrls, const std::function<void()>& betweenEntries)
    : accounts(std::make_unique<AccountStore>(options.accountsFile, AccountStore::defaultIterations,
                                              AccountStore::Clock::now, HashGate::Limits::forThisMachine(),
                                              betweenEntries))
{
    // The service keeps a reference to the store, not a share of it, so the store has to outlive
    // every request handler.
    auto service = std::make_shared<ClientService>(*accounts, options.minClientVersion, std::move(syncUrls));
    Poco::SharedPtr<RequestRouter> router = new RequestRouter;
    router->addRoute(ClientRequestHandler::prefix, new ClientRequestHandlerFactory(service));

    // Constructing the socket binds the port, which comes after the accounts were built and the
    // routes set; an exception from the store therefore leaves no port open.
    const Poco::Net::SecureServerSocket socket(
        Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(options.httpsPort)), listenBacklog,
        makeServerContext(options.certificateFile, options.privateKeyFile));
    listener = std::make_unique<HttpListener>(socket, router, options.limits);
}

} // namespace corvane::server
