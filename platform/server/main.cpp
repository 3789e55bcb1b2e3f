// corvane_server: the loopback stand-in for the product's server.
#include "platform/server/ClientEndpoint.h"
#include "platform/server/DaemonStart.h"
#include "platform/server/EndSignalWatch.h"
#include "platform/server/HttpListener.h"
#include "platform/server/PortFile.h"
#include "platform/server/RequestRouter.h"
#include "platform/server/ServerOptions.h"
#include "platform/server/SyncPublisher.h"
#include "platform/server/SyncRequestHandler.h"
#include "zu/EndSignals.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>
#include <Poco/Util/HelpFormatter.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionSet.h>
#include <Poco/Util/ServerApplication.h>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace corvane::server
{

// Runs the HTTP listener and the client endpoint in one process. The global main calls start,
// whose init feeds the command line to handleOption; run then calls main, which prints the help or
// enters serve. Option values are stored while parsing and their ranges are checked afterwards in
// completeOptions.
class CorvaneServer : public Poco::Util::ServerApplication
{
public:
    // daemonStart: in a daemon, its start (told once the server serves); null in the foreground.
    explicit CorvaneServer(DaemonStart* daemonStart) : daemonStart(daemonStart) {}

    // As ServerApplication::run(argc, argv), but for its fork for --daemon, which main made first.
    int start(int argc, char** argv)
    {
        try
        {
            init(argc, argv);
            // A daemon moves to the root so that it does not keep the file system it was started
            // from busy. The foreground server stays where it is.
            if (daemonStart && chdir("/") != 0)
                return EXIT_OSERR;
        }
        catch (const Poco::Exception& e)
        {
            // A number that cannot be parsed, such as "--http-port=abc", throws from handleOption
            // during init and ends here with EXIT_CONFIG.
            logger().log(e);
            return EXIT_CONFIG;
        }
        return run();
    }

protected:
    void defineOptions(Poco::Util::OptionSet& set) override
    {
        // The base class adds its own options, --daemon among them; without this call the parser
        // would refuse that one as unknown.
        ServerApplication::defineOptions(set);
        auto add = [&set](const char* name, const char* help, const char* argument)
        {
            Poco::Util::Option option(name, "", help, false);
            // Without an argument name the option is a plain switch, as help and per-file are.
            if (argument)
                option.argument(argument);
            set.addOption(option);
        };
        add("help", "show the options", nullptr);
        add("address", "loopback address to listen on (default 127.0.0.1)", "ip");
        add("http-port", "port of the HTTP listener, 0 for any free port (default 48080)", "port");
        add("port-file", "file that receives the bound ports as name=port lines", "file");
        add("bundle", "folder published under /sync (default ../bundle beside the program)", "dir");
        add("work-dir", "folder for the stream file (default a temporary folder)", "dir");
        add("per-file", "publish without a stream file", nullptr);
        add("request-time", "seconds a client has to send a whole request (default 20)", "seconds");
        add("connections-per-address",
            "connections one client address may hold on each listener at once (default 32)", "count");
        defineClientOptions(set);
    }

    void handleOption(const std::string& name, const std::string& value) override
    {
        ServerApplication::handleOption(name, value);
        // The seconds below are multiplied as long long, so 20 becomes 20000 ms and even
        // 2147483647 does not overflow. Zero and negative times pass here and are refused in
        // completeOptions.
        if (name == "help")
            helpRequested = true;
        else if (name == "address")
            options.address = value;
        else if (name == "http-port")
            options.httpPort = Poco::NumberParser::parse(value);
        else if (name == "port-file")
            options.portFile = value;
        else if (name == "bundle")
            options.bundleDir = value;
        else if (name == "work-dir")
            options.workDir = value;
        else if (name == "per-file")
            options.perFile = true;
        else if (name == "request-time")
            options.limits.requestTime = std::chrono::milliseconds(Poco::NumberParser::parse(value) * 1000LL);
        else if (name == "connections-per-address")
            options.limits.connectionsPerAddress = Poco::NumberParser::parseUnsigned(value);
        else
            handleClientOption(clientOptions, name, value);
    }

    int main(const std::vector<std::string>&) override
    {
        // Help comes before completeOptions, so it is shown even beside an address that would be
        // refused.
        if (helpRequested)
        {
            Poco::Util::HelpFormatter help(options_());
            help.setCommand(commandName());
            help.setUsage("[options]");
            help.format(std::cout);
            return EXIT_OK;
        }
        try
        {
            return serve();
        }
        catch (const StopTold& told)
        {
            // A signal during start-up unwinds serve from the step that was running, and what was
            // already built is destroyed on the way. It is an ordinary stop, so the exit code is
            // the same as after serving.
            sayStopping(told.signal);
            return EXIT_OK;
        }
        catch (const Poco::Exception& e)
        {
            // Poco::Exception derives from std::exception, so it has to be caught first;
            // displayText carries the message, where what() gives just the exception's name.
            std::cerr << "[corvane_server] " << e.displayText() << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cerr << "[corvane_server] " << e.what() << std::endl;
        }
        return EXIT_SOFTWARE;
    }

private:
    // The member named options hides the inherited Application::options(), so the help formatter
    // reaches the option set through this.
    const Poco::Util::OptionSet& options_() const { return Application::options(); }

    // Fills in defaults and refuses unusable values by throwing, which main turns into
    // EXIT_SOFTWARE. serve calls it before it publishes or binds anything.
    void completeOptions()
    {
        if (!Poco::Net::IPAddress(options.address).isLoopback())
            throw std::runtime_error("refusing to listen on a non-loopback address: " + options.address);
        if (options.httpPort < 0 || options.httpPort > 65535)
            throw std::runtime_error("invalid HTTP port: " + std::to_string(options.httpPort));
        if (options.bundleDir.empty())
        {
            // With the program in /srv/app/bin/ the path becomes /srv/app/ and then
            // /srv/app/bundle/.
            Poco::Path bundle(config().getString("application.dir"));
            bundle.popDirectory();
            bundle.pushDirectory("bundle");
            options.bundleDir = bundle.toString();
        }
        // The limit is held in milliseconds, so the message divides by 1000 to show the seconds
        // that were typed.
        if (options.limits.requestTime <= std::chrono::milliseconds(0))
            throw std::runtime_error("invalid request time: " +
                                     std::to_string(options.limits.requestTime.count() / 1000));
        if (options.limits.connectionsPerAddress == 0)
            throw std::runtime_error("invalid connections per address: 0");
        // Copied after the checks above, so the client endpoint gets the same checked limits as
        // the HTTP listener.
        clientOptions.limits = options.limits;
        completeClientOptions(clientOptions, config().getString("application.dir"));
    }

    // From the first instant the end signals are looked for: between the pieces of the bundle's
    // snapshot, between the entries of the accounts file and between the steps, where the start-up
    // stops when one came (StopTold), and in the one wait once the server serves.
    int serve()
    {
        // Declared first and so destroyed last, since the callbacks given to sync and client refer
        // to it.
        EndSignalWatch end;
        completeOptions();

        SyncPublisher sync(options, [&end] { end.stopIfTold(); });
        std::cout << "[corvane_server] publishing " << sync.bundle().files().size() << " files of "
                  << options.bundleDir << (options.perFile ? " per file" : "") << std::endl;

        // The route is in place before the listener starts, so no request meets an empty router.
        Poco::SharedPtr<RequestRouter> router = new RequestRouter;
        router->addRoute(SyncRequestHandler::prefix, sync.factory());

        end.stopIfTold();
        HttpListener http(options.address, options.httpPort, router, options.limits);
        http.start();
        std::cout << "[corvane_server] HTTP on " << options.address << ':' << http.port() << std::endl;

        const std::string host = Poco::Net::IPAddress(options.address).family() == Poco::Net::IPAddress::IPv6
                                     ? "[" + options.address + "]"
                                     : options.address;
        end.stopIfTold();
        ClientEndpoint client(
            clientOptions, options.address,
            {"http://" + host + ":" + std::to_string(http.port()) + SyncRequestHandler::manifestPath()},
            [&end] { end.stopIfTold(); });
        client.start();
        std::cout << "[corvane_server] HTTPS on " << options.address << ':' << client.port() << std::endl;

        end.stopIfTold();
        // Written once both listeners have started, so the file holds the bound ports even when 0
        // was asked for.
        if (!options.portFile.empty())
            writePortFile(options.portFile, {{"http", http.port()}, {"https", client.port()}});
        // Comes after both listeners and the port file, so a failure in one of those steps is not
        // announced as a serving daemon.
        if (daemonStart)
            daemonStart->tellServing();

        // Whatever thread each was sent to and whatever handler a library installed, the server
        // always stops as below (Poco's own wait leaves out SIGHUP). One it was started with ignored
        // is let go.
        sayStopping(end.wait());
        // Each listener's stop waits for its acceptor's next look, a quarter of a second at most:
        // the two wait at once.
        std::thread clientStopping([&client] { client.stop(); });
        http.stop();
        // The thread uses client by reference, so it must end before client goes out of scope;
        // destroying a std::thread that is still joinable would terminate the process.
        clientStopping.join();
        return EXIT_OK;
    }

    static void sayStopping(int signal)
    {
        std::cout << "[corvane_server] stopping on " << strsignal(signal) << std::endl;
    }

    // Not owned: it points into the optional held by the global main, which outlives this object.
    DaemonStart* const daemonStart;
    ServerOptions options;
    ClientOptions clientOptions;
    bool helpRequested = false;
};

} // namespace corvane::server

namespace
{
// As Poco's ServerApplication::run finds it: an argument that is exactly "--daemon".
bool daemonAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--daemon") == 0)
            return true;
    return false;
}
} // namespace

// Chooses between daemon and foreground and turns escaped exceptions into an exit code. A new
// thread inherits the signal mask of its creator, so blocking the end signals first keeps them
// blocked in the threads started later.
int main(int argc, char** argv)
{
    // Before any thread starts, Poco's included.
    zu::blockEndSignals();
    try
    {
        // The daemon's fork first, while this thread is the only one.
        std::optional<corvane::server::DaemonStart> daemonStart;
        if (daemonAsked(argc, argv))
        {
            daemonStart.emplace();
            if (daemonStart->inFirstProcess())
                daemonStart->endFirstProcess();
        }
        // daemonStart is declared before the server, so the pointer stays valid for the server's
        // whole life; an empty optional becomes null, which means the foreground.
        corvane::server::CorvaneServer server(daemonStart ? &*daemonStart : nullptr);
        return server.start(argc, argv);
    }
    catch (const Poco::Exception& e)
    {
        std::cerr << "[corvane_server] " << e.displayText() << std::endl;
    }
    catch (const std::exception& e)
    {
        std::cerr << "[corvane_server] " << e.what() << std::endl;
    }
    return Poco::Util::Application::EXIT_SOFTWARE;
}
