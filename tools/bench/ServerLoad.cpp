// Loads a running corvane_server on the loopback address and prints what it held:
//   corvane_server_load downloads <http port> <count>     simultaneous whole stream-file downloads,
//                                                         from four client addresses
//   corvane_server_load slow <http port> <count>          slow clients, then one normal request
//   corvane_server_load client <https port> <count> <ca>  /client handshakes, 16 connections at once
//   corvane_server_load crowd <http port> <https port> <count> <seconds> <ca>
//                                                         slow clients on both listeners from one
//                                                         address, reconnecting when cut, while
//                                                         another asks /sync and /client now and then
//   corvane_server_load lockout <https port> <count> <ca> wrong passwords for a user's name from one
//                                                         address, then the right one from another
//   corvane_server_load spread <http port> <count> <addresses>
//                                                         slow /sync clients spread over several
//                                                         addresses, reconnecting when cut, while
//                                                         another asks ten times
//   corvane_server_load idle-tls <https port> <count> <addresses> <ca>
//                                                         the same with idle TLS connections on /client
//   corvane_server_load registrations <https port> <addresses> <seconds> <ca>
//                                                         registrations flooding from several addresses
//                                                         while the owner logs in once a second
//   corvane_server_load rotated <https port> <addresses> <seconds> <ca>
//                                                         wrong passwords for one name, each from the
//                                                         next address, while the owner logs in now and
//                                                         then; counts the guesses the server checked
//   corvane_server_load flood <https port> <clients> <names> <seconds> <ca> spent|fresh
//                                                         wrong passwords from many clients, each
//                                                         request from a new address, for names whose
//                                                         free failures are spent (or ever new names,
//                                                         which only the hash gate holds back), while
//                                                         the owner logs in and a client shakes hands
//                                                         from their own address ten times each
// Each line: completed, errors, seconds (and the normal requests' times). Bounded: every
// connection has a time-out, so a server that stops answering ends the run with errors. Linux
// routes all of 127/8 to the loopback device, so clients speak from several addresses.
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
const Poco::Timespan connectionTimeout(30, 0);
const std::string host = "127.0.0.1";
// Where slow or guessing clients speak from, apart from everyone else.
const std::string crowdAddress = "127.0.0.2";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Tally
{
    std::atomic<int> completed{0};
    std::atomic<int> errors{0};
};

Poco::Net::StreamSocket connectFrom(const std::string& source, int port,
                                    Poco::Timespan timeout = connectionTimeout)
{
    Poco::Net::StreamSocket socket;
    socket.impl()->bind(Poco::Net::SocketAddress(source, 0));
    socket.connect(Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port)), timeout);
    return socket;
}

// One whole GET; true when the body has the length the answer announced.
bool download(int port, const std::string& path, const std::string& source = host,
              Poco::Timespan timeout = connectionTimeout)
{
    try
    {
        Poco::Net::HTTPClientSession session(connectFrom(source, port, timeout));
        session.setTimeout(timeout);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        Poco::NullOutputStream sink;
        const auto received = Poco::StreamCopier::copyStream64(body, sink);
        return response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK &&
               static_cast<Poco::Int64>(received) == response.getContentLength64();
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

int downloads(int port, int count)
{
    Tally tally;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    // Several machines: one address alone may hold only some of the server's workers.
    for (int i = 0; i < count; ++i)
        threads.emplace_back(
            [&, source = "127.0.0." + std::to_string(11 + i % 4)]
            { ++(download(port, "/sync/stream.bin", source) ? tally.completed : tally.errors); });
    for (auto& thread : threads)
        thread.join();
    std::printf("downloads: %d/%d complete, %d errors, %.2f s\n", tally.completed.load(), count,
                tally.errors.load(), secondsSince(start));
    return tally.errors == 0 ? 0 : 1;
}

int slowClients(int port, int count)
{
    // Each sends the start of a request, then a byte a second: inside every read time-out.
    std::vector<Poco::Net::StreamSocket> slow;
    int opened = 0;
    for (int i = 0; i < count; ++i)
    {
        try
        {
            slow.push_back(connectFrom(crowdAddress, port));
            const std::string start = "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ";
            slow.back().sendBytes(start.data(), static_cast<int>(start.size()));
            ++opened;
        }
        catch (const Poco::Exception&)
        {
        }
    }
    std::atomic<bool> done{false};
    std::thread trickle(
        [&]
        {
            while (!done)
            {
                for (auto& socket : slow)
                {
                    try
                    {
                        socket.sendBytes("x", 1, MSG_NOSIGNAL);
                    }
                    catch (const Poco::Exception&)
                    {
                    }
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = Clock::now();
    const bool answered = download(port, "/sync/manifest.json");
    const double took = secondsSince(start);
    done = true;
    trickle.join();
    int refused = 0;
    for (auto& socket : slow)
        refused += socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) ? 1 : 0;
    std::printf("slow clients: %d opened from %s, %d refused; normal request %s in %.3f s\n", opened,
                crowdAddress.c_str(), refused, answered ? "answered" : "FAILED", took);
    return answered ? 0 : 1;
}

Poco::Net::Context::Ptr clientContext(const std::string& caFile)
{
    Poco::Net::initializeSSL();
    Poco::Net::Context::Params params;
    params.caLocation = caFile;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
}

// One "/client" request over a new TLS connection from the source address; the answer's code, or
// -1 when there was no well-formed answer (and its message, when asked for).
int postClient(int port, const std::string& source, const std::string& body, Poco::Net::Context::Ptr context,
               Poco::Timespan timeout = connectionTimeout, std::string* message = nullptr)
{
    try
    {
        Poco::Net::SecureStreamSocket socket =
            Poco::Net::SecureStreamSocket::attach(connectFrom(source, port, timeout), host, context);
        socket.setReceiveTimeout(timeout);
        const std::string request = "POST /client HTTP/1.1\r\nHost: " + host +
                                    "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        std::string answer;
        char buffer[4096];
        for (int n = 0; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        const auto blank = answer.find("\r\n\r\n");
        if (blank == std::string::npos)
            return -1;
        const auto object =
            Poco::JSON::Parser().parse(answer.substr(blank + 4)).extract<Poco::JSON::Object::Ptr>();
        if (message)
            *message = object->optValue<std::string>("message", "");
        return object->getValue<int>("code");
    }
    catch (const Poco::Exception&)
    {
        return -1;
    }
}

// The first `count` client machines of a crowd spread over several, none of them the asker's.
std::vector<std::string> machines(int count)
{
    std::vector<std::string> addresses;
    for (int i = 1; i <= count; ++i)
        addresses.push_back("127.0.1." + std::to_string(i));
    return addresses;
}

// Connections that each send a byte a second (or, given a TLS context, finish a handshake and then
// stay idle), spread over the addresses and opened again when cut.
class ReconnectingCrowd
{
public:
    ReconnectingCrowd(int port, int count, std::string opening,
                      std::vector<std::string> addresses = {crowdAddress},
                      Poco::Net::Context::Ptr tls = nullptr)
        : port(port), opening(std::move(opening)), addresses(std::move(addresses)), tls(std::move(tls)),
          sockets(static_cast<std::size_t>(count))
    {
        for (std::size_t i = 0; i < sockets.size(); ++i)
            open(i);
        thread = std::thread([this] { run(); });
    }
    ~ReconnectingCrowd()
    {
        done = true;
        thread.join();
    }
    int ended() const { return endings; }

private:
    void open(std::size_t i)
    {
        Poco::Net::StreamSocket& socket = sockets[i];
        try
        {
            socket = connectFrom(addresses[i % addresses.size()], port);
            if (!tls)
            {
                socket.sendBytes(opening.data(), static_cast<int>(opening.size()), MSG_NOSIGNAL);
                return;
            }
            // Short: handshakes a full server does not take up must not hold the crowd back.
            socket.setReceiveTimeout(Poco::Timespan(0, 200000));
            socket = Poco::Net::SecureStreamSocket::attach(socket, host, tls);
        }
        catch (const Poco::Exception&)
        {
            socket.close();
        }
    }

    bool cut(Poco::Net::StreamSocket& socket) const
    {
        try
        {
            if (tls)
                return !stillOpen(socket);
            return socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) ||
                   socket.sendBytes("x", 1, MSG_NOSIGNAL) != 1;
        }
        catch (const Poco::Exception&)
        {
            return true;
        }
    }

    // What an idle TLS connection receives (session tickets) is read past its TLS layer and
    // dropped; only its end counts.
    static bool stillOpen(const Poco::Net::StreamSocket& socket)
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(socket.impl()->sockfd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    void run()
    {
        while (!done)
        {
            for (std::size_t i = 0; i < sockets.size(); ++i)
                if (cut(sockets[i]))
                {
                    ++endings;
                    sockets[i].close();
                    open(i);
                }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }

    const int port;
    const std::string opening;
    const std::vector<std::string> addresses;
    const Poco::Net::Context::Ptr tls;
    std::vector<Poco::Net::StreamSocket> sockets;
    std::atomic<bool> done{false};
    std::atomic<int> endings{0};
    std::thread thread;
};

// Normal requests made now and then while the crowd holds its connections or an attack runs; prints
// and returns how many were answered within the bound (a second unless told), with each one's time
// when asked to.
template <typename Ask>
int askNowAndThen(const std::string& what, int times, double seconds, Ask ask, double bound = 1.0,
                  bool listTimes = false)
{
    int quick = 0;
    double slowest = 0;
    std::string list;
    // Spread evenly, each in the middle of its share of the time.
    const auto begin = Clock::now();
    for (int i = 0; i < times; ++i)
    {
        std::this_thread::sleep_until(begin +
                                      std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>((i + 0.5) * seconds / times)));
        const auto start = Clock::now();
        const bool answered = ask();
        const double took = secondsSince(start);
        slowest = std::max(slowest, took);
        quick += answered && took < bound ? 1 : 0;
        char time[40];
        std::snprintf(time, sizeof time, " %.2f%s", took, answered ? "" : " (not answered)");
        list += time;
    }
    std::printf("  %s: %d/%d answered within %.0f s, slowest %.3f s%s%s\n", what.c_str(), quick, times, bound,
                slowest, listTimes ? "; each:" : "", listTimes ? list.c_str() : "");
    return quick;
}

int crowd(int httpPort, int httpsPort, int count, int seconds, const std::string& caFile)
{
    // Far longer than the second a normal request may take, short enough to keep the run bounded.
    const Poco::Timespan askTimeout(5, 0);
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    ReconnectingCrowd onSync(httpPort, count, "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ");
    // The header of a 16 KiB TLS handshake record whose body trickles in.
    ReconnectingCrowd onClient(httpsPort, count, std::string("\x16\x03\x01\x40\x00", 5));
    std::printf("crowd: %d slow connections from %s on each listener, for %d s\n", count,
                crowdAddress.c_str(), seconds);
    bool clientHeld = true;
    // Both kinds of request at once, /client three times while /sync is asked twelve times.
    std::thread clientAsker(
        [&]
        {
            const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
            clientHeld =
                askNowAndThen(
                    "/client handshakes", 3, seconds,
                    [&] { return postClient(httpsPort, host, handshake, context, askTimeout) == 0; }) == 3;
        });
    const bool syncHeld =
        askNowAndThen("/sync manifests", 12, seconds,
                      [&] { return download(httpPort, "/sync/manifest.json", host, askTimeout); }) == 12;
    clientAsker.join();
    std::printf("  slow connections ended or refused by the server: %d on /sync, %d on /client\n",
                onSync.ended(), onClient.ended());
    return syncHeld && clientHeld ? 0 : 1;
}

// Slow /sync clients (or idle TLS connections on /client, given a CA file) spread over the
// addresses, while ten normal requests are made over ten seconds: at least nine must be answered
// within a second.
int spread(int port, int count, int addresses, const std::string& caFile = {})
{
    const Poco::Timespan askTimeout(5, 0);
    const int asks = 10;
    const Poco::Net::Context::Ptr context = caFile.empty() ? nullptr : clientContext(caFile);
    ReconnectingCrowd crowd(port, count, "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ", machines(addresses),
                            context);
    std::printf("spread: %d %s over %d addresses\n", count, context ? "idle TLS connections" : "slow clients",
                addresses);
    const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
    const int quick =
        context ? askNowAndThen("/client handshakes", asks, asks,
                                [&] { return postClient(port, host, handshake, context, askTimeout) == 0; })
                : askNowAndThen("/sync manifests", asks, asks,
                                [&] { return download(port, "/sync/manifest.json", host, askTimeout); });
    std::printf("  connections ended or refused by the server: %d\n", crowd.ended());
    return quick >= asks - 1 ? 0 : 1;
}

int lockout(int port, int count, const std::string& caFile)
{
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    const std::string owner =
        R"({"request":"register","user":"owner","email":"owner@example.org","password":"right one"})";
    if (postClient(port, host, owner, context) != 0)
    {
        std::printf("lockout: the account could not be made\n");
        return 1;
    }
    const std::string wrong = R"({"request":"login","user":"owner","password":"a guess"})";
    const std::string right = R"({"request":"login","user":"owner","password":"right one"})";
    const auto start = Clock::now();
    int refused = 0;
    for (int i = 0; i < count; ++i)
        refused += postClient(port, crowdAddress, wrong, context) != 0 ? 1 : 0;
    const double guessing = secondsSince(start);
    const bool guesserWaits = postClient(port, crowdAddress, right, context) != 0;
    const auto ownerStart = Clock::now();
    const bool ownerIn = postClient(port, host, right, context) == 0;
    std::printf("lockout: %d/%d wrong passwords from %s refused in %.2f s; the right one from there %s; "
                "from %s %s in %.3f s\n",
                refused, count, crowdAddress.c_str(), guessing, guesserWaits ? "refused (waits)" : "ACCEPTED",
                host.c_str(), ownerIn ? "accepted" : "REFUSED", secondsSince(ownerStart));
    return guesserWaits && ownerIn ? 0 : 1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The owner's logins now and then while an attack runs: each tried again at once when the server
// says to wait, timed from its first try to its token.
class OwnerLogins
{
public:
    OwnerLogins(int port, Poco::Net::Context::Ptr context, double seconds, double every)
        : thread(
              [=]
              {
                  const std::string right = R"({"request":"login","user":"owner","password":"right one"})";
                  const auto begin = Clock::now();
                  while (secondsSince(begin) < seconds)
                  {
                      const auto start = Clock::now();
                      bool in = false;
                      while (!in && secondsSince(start) < 30)
                          in = postClient(port, host, right, context) == 0;
                      std::lock_guard<std::mutex> guard(lock);
                      (in ? times : failed).push_back(secondsSince(start));
                      std::this_thread::sleep_for(std::chrono::duration<double>(every));
                  }
              })
    {
    }
    ~OwnerLogins() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    bool print() const
    {
        std::printf("  owner logins: %zu, median %.3f s, slowest %.3f s, %zu not in within 30 s\n",
                    times.size(), median(times),
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), failed.size());
        return failed.empty() && !times.empty();
    }

private:
    std::mutex lock;
    std::vector<double> times;
    std::vector<double> failed;
    std::thread thread;
};

bool registerOwner(int port, Poco::Net::Context::Ptr context)
{
    const std::string owner =
        R"({"request":"register","user":"owner","email":"owner@example.org","password":"right one"})";
    std::string message;
    const int code = postClient(port, host, owner, context, connectionTimeout, &message);
    // A second run against one server finds the owner there.
    return code == 0 || message.find("is taken") != std::string::npos;
}

int registrations(int port, int addresses, int seconds, const std::string& caFile)
{
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    if (!registerOwner(port, context))
    {
        std::printf("registrations: the owner's account could not be made\n");
        return 1;
    }
    std::atomic<int> created{0};
    std::atomic<int> refused{0};
    std::atomic<int> failed{0};
    std::atomic<int> next{0};
    const auto begin = Clock::now();
    std::vector<std::thread> flood;
    for (int a = 1; a <= addresses; ++a)
        flood.emplace_back(
            [&, source = "127.0.4." + std::to_string(a)]
            {
                while (secondsSince(begin) < seconds)
                {
                    const std::string name =
                        "flood" + std::to_string(next++) + "-" + std::to_string(::getpid());
                    const std::string body = R"({"request":"register","user":")" + name + R"(","email":")" +
                                             name + R"(@example.org","password":"a password"})";
                    const int code = postClient(port, source, body, context);
                    ++(code == 0 ? created : code > 0 ? refused : failed);
                }
            });
    OwnerLogins owner(port, context, seconds, 1.0);
    for (auto& thread : flood)
        thread.join();
    owner.join();
    std::printf(
        "registrations: %d addresses for %d s: %d created, %d refused (busy or throttled), %d errors\n",
        addresses, seconds, created.load(), refused.load(), failed.load());
    const bool ownerHeld = owner.print();
    return ownerHeld ? 0 : 1;
}

int rotated(int port, int addresses, int seconds, const std::string& caFile)
{
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    if (!registerOwner(port, context))
    {
        std::printf("rotated: the owner's account could not be made\n");
        return 1;
    }
    const std::string wrong = R"({"request":"login","user":"owner","password":"a guess"})";
    // Only a checked guess is told the password is wrong; the rest are told to wait.
    const std::string checkedText = "Invalid user name or password";
    int guesses = 0;
    int checked = 0;
    const auto begin = Clock::now();
    OwnerLogins owner(port, context, seconds, 3.0);
    while (secondsSince(begin) < seconds)
    {
        std::string message;
        const std::string source = "127.0.5." + std::to_string(1 + guesses % addresses);
        postClient(port, source, wrong, context, connectionTimeout, &message);
        ++guesses;
        checked += message == checkedText ? 1 : 0;
    }
    const double took = secondsSince(begin);
    owner.join();
    std::printf(
        "rotated guesses: %d over %d addresses in %.1f s, %d checked: %.2f checked guesses per second\n",
        guesses, addresses, took, checked, checked / took);
    const bool ownerHeld = owner.print();
    return ownerHeld ? 0 : 1;
}

// The n-th address of a crowd that never speaks twice from one: 127.<block>.0.1 onwards, skipping
// the last byte's 0 and 255 (a block holds 64 516 addresses).
std::string freshAddress(int block, int n)
{
    const int host = n % 254 + 1;
    const int rest = n / 254 % (254 * 254);
    return "127." + std::to_string(block + rest / 254) + "." + std::to_string(rest % 254) + "." +
           std::to_string(host);
}

std::string loginBody(const std::string& user, const std::string& password)
{
    Poco::JSON::Object object;
    object.set("request", std::string("login"));
    object.set("user", user);
    object.set("password", password);
    std::ostringstream text;
    object.stringify(text);
    return text.str();
}

// How a "/client" answer ended, by its code and message.
enum class Outcome
{
    Token,   // logged in, or a handshake answered
    Checked, // the password was checked and found wrong
    Waits,   // told to try again later, unchecked
    Busy,    // the server had no place for the hash
    Other,   // any other answer
    None     // no answer: the connection closed or timed out
};

Outcome outcomeOf(int code, const std::string& message)
{
    if (code < 0)
        return Outcome::None;
    if (code == 0)
        return Outcome::Token;
    if (message == "Invalid user name or password")
        return Outcome::Checked;
    if (message.find("Too many failed logins") != std::string::npos)
        return Outcome::Waits;
    if (message.find("busy") != std::string::npos)
        return Outcome::Busy;
    return Outcome::Other;
}

int flood(int port, int clients, int names, int seconds, const std::string& caFile, bool freshNames)
{
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    const std::string right = R"({"request":"login","user":"owner","password":"right one"})";
    const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
    // The owner has logged in from its address before: that is the address it comes back from.
    const auto setup = Clock::now();
    const auto bySetupEnd = [&] { return secondsSince(setup) < 180; };
    bool ownerIn = registerOwner(port, context);
    while (ownerIn && postClient(port, host, right, context) != 0)
        ownerIn = bySetupEnd();
    if (!ownerIn)
    {
        std::printf("flood: the owner's account could not be made or logged in\n");
        return 1;
    }
    // The owner's name among them, as a guesser would pick it.
    std::vector<std::string> guessed{"owner"};
    for (int i = 1; i < names; ++i)
        guessed.push_back("guessed" + std::to_string(i));
    std::atomic<int> next{0};
    const auto guess = [&](const std::string& user)
    {
        std::string message;
        // Each step a block of its own: a second one against the same server meets new addresses too.
        const int code = postClient(port, freshAddress(freshNames ? 100 : 16, next++),
                                    loginBody(user, "a guess"), context, connectionTimeout, &message);
        return outcomeOf(code, message);
    };
    if (!freshNames)
    {
        // Three checked failures for each name, each from an address of its own; two at a time keep
        // the hash's one place busy without a crowd of retries.
        std::atomic<std::size_t> name{0};
        std::vector<std::thread> spenders;
        for (int t = 0; t < 2; ++t)
            spenders.emplace_back(
                [&]
                {
                    for (std::size_t mine = name++; mine < guessed.size() && bySetupEnd(); mine = name++)
                        for (int spent = 0; spent < 3 && bySetupEnd();)
                            spent += guess(guessed[mine]) == Outcome::Checked ? 1 : 0;
                });
        for (auto& thread : spenders)
            thread.join();
        if (!bySetupEnd())
        {
            std::printf("flood: the free failures of %d names could not be spent\n", names);
            return 1;
        }
        std::printf("flood: the free failures of %d names spent in %.1f s\n", names, secondsSince(setup));
    }
    std::array<std::atomic<int>, 6> outcomes{};
    std::atomic<int> guesses{0};
    const auto begin = Clock::now();
    std::vector<std::thread> crowd;
    for (int c = 0; c < clients; ++c)
        crowd.emplace_back(
            [&]
            {
                while (secondsSince(begin) < seconds)
                {
                    const int n = guesses++;
                    const std::string user =
                        freshNames ? "fresh" + std::to_string(n) + "-" + std::to_string(::getpid())
                                   : guessed[static_cast<std::size_t>(n) % guessed.size()];
                    ++outcomes[static_cast<std::size_t>(guess(user))];
                }
            });
    // Both asked beside each other, each once on a new connection from its own machine's address.
    const double bound = 3.0;
    const int asks = 10;
    const Poco::Timespan askTimeout(10, 0);
    int shaken = 0;
    std::thread shaker(
        [&]
        {
            shaken = askNowAndThen(
                "handshakes", asks, seconds,
                [&] { return postClient(port, "127.0.0.3", handshake, context, askTimeout) == 0; }, bound,
                true);
        });
    const int logins = askNowAndThen(
        "owner logins", asks, seconds,
        [&] { return postClient(port, host, right, context, askTimeout) == 0; }, bound, true);
    shaker.join();
    for (auto& thread : crowd)
        thread.join();
    const auto count = [&](Outcome o) { return outcomes[static_cast<std::size_t>(o)].load(); };
    std::printf(
        "  guesses: %d from %d clients in %d s (%s names), each from a new address: %d checked, %d told "
        "to wait, %d busy, %d other, %d not answered\n",
        guesses.load(), clients, seconds, freshNames ? "ever new" : "spent", count(Outcome::Checked),
        count(Outcome::Waits), count(Outcome::Busy), count(Outcome::Other) + count(Outcome::Token),
        count(Outcome::None));
    return logins >= asks - 1 && shaken >= asks - 1 ? 0 : 1;
}

int clientRequests(int port, int count, const std::string& caFile)
{
    const Poco::Net::Context::Ptr context = clientContext(caFile);
    const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
    Tally tally;
    std::atomic<int> next{0};
    const int connections = 16;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back(
            [&]
            {
                std::unique_ptr<Poco::Net::HTTPSClientSession> session;
                while (next++ < count)
                {
                    try
                    {
                        if (!session)
                        {
                            session = std::make_unique<Poco::Net::HTTPSClientSession>(
                                host, static_cast<Poco::UInt16>(port), context);
                            session->setTimeout(connectionTimeout);
                            session->setKeepAlive(true);
                        }
                        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/client",
                                                       Poco::Net::HTTPRequest::HTTP_1_1);
                        request.setContentType("application/json");
                        request.setContentLength(static_cast<std::streamsize>(handshake.size()));
                        request.setKeepAlive(true);
                        session->sendRequest(request) << handshake;
                        Poco::Net::HTTPResponse response;
                        std::string body;
                        Poco::StreamCopier::copyToString(session->receiveResponse(response), body);
                        const auto answer =
                            Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
                        ++(answer->getValue<int>("code") == 0 ? tally.completed : tally.errors);
                    }
                    catch (const Poco::Exception&)
                    {
                        ++tally.errors;
                        session.reset();
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();
    std::printf("/client requests: %d/%d answered, %d errors, %.2f s\n", tally.completed.load(), count,
                tally.errors.load(), secondsSince(start));
    return tally.errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it is printed, so a run cut short by its time-out still shows what it did.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 4 && mode == "downloads")
        return downloads(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 4 && mode == "slow")
        return slowClients(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 5 && mode == "client")
        return clientRequests(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (argc >= 7 && mode == "crowd")
        return crowd(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    if (argc >= 5 && mode == "lockout")
        return lockout(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (argc >= 5 && mode == "spread")
        return spread(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc >= 6 && mode == "registrations")
        return registrations(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (argc >= 6 && mode == "rotated")
        return rotated(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (argc >= 8 && mode == "flood")
        return flood(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6],
                     std::string(argv[7]) == "fresh");
    if (argc >= 6 && mode == "idle-tls")
        return spread(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    std::fprintf(
        stderr,
        "usage: corvane_server_load downloads|slow <http port> <count>\n"
        "       corvane_server_load client|lockout <https port> <count> <ca file>\n"
        "       corvane_server_load crowd <http port> <https port> <count> <seconds> <ca file>\n"
        "       corvane_server_load spread <http port> <count> <addresses>\n"
        "       corvane_server_load idle-tls <https port> <count> <addresses> <ca file>\n"
        "       corvane_server_load registrations|rotated <https port> <addresses> <seconds> <ca file>\n"
        "       corvane_server_load flood <https port> <clients> <names> <seconds> <ca file> spent|fresh\n");
    return 2;
}
