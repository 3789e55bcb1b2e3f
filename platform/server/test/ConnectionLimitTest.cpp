#include "platform/server/ConnectionLimit.h"

#include "platform/server/testing/ServerProcess.h"
#include "zu/testing/Eventually.h"
#include "zu/testing/Scratch.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace corvane::server
{
namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Linux routes all of 127/8 to the loopback device, so a client can speak from a second address.
const std::string crowdAddress = "127.0.0.1";
const std::string otherAddress = "127.0.0.2";
const Poco::Timespan limitAnswerTimeout(5, 0);
// More than the listener's workers, so that without a bound per address they take them all.
constexpr int crowdSize = 140;
// The whole-request time the server gets, so that cuts and reconnections happen during a test.
constexpr int requestSeconds = 3;

Poco::Net::StreamSocket connectFrom(const std::string& source, int port)
{
    Poco::Net::StreamSocket socket;
    socket.impl()->bind(Poco::Net::SocketAddress(source, 0));
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)),
                   limitAnswerTimeout);
    return socket;
}

std::string readToEnd(Poco::Net::StreamSocket& socket)
{
    std::string text;
    char buffer[1024];
    for (int n = 0; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The first `count` addresses of a crowd spread over several machines, none of them the other one.
std::vector<std::string> crowdAddresses(int count)
{
    std::vector<std::string> addresses;
    for (int i = 1; i <= count; ++i)
        addresses.push_back("127.0.1." + std::to_string(i));
    return addresses;
}

Poco::Net::Context::Ptr clientContext()
{
    Poco::Net::initializeSSL();
    Poco::Net::Context::Params params;
    params.caLocation = CORVANE_CERT_DIR "/ca.pem";
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
}

// Connections spread over the addresses that each send a byte now and then and never finish a
// request (or, idle, finish a TLS handshake and then send nothing); every one the server cuts or
// refuses is opened again at once.
class SlowCrowd
{
public:
    enum class Kind
    {
        Trickling,
        IdleTls
    };

    SlowCrowd(int port, std::string opening, std::vector<std::string> addresses = {crowdAddress},
              int count = crowdSize, Kind kind = Kind::Trickling)
        : port(port), opening(std::move(opening)), addresses(std::move(addresses)), total(count), kind(kind)
    {
        thread = std::thread([this] { run(); });
    }
    ~SlowCrowd()
    {
        stopping = true;
        thread.join();
    }

    // Connections opened so far, and those the server has ended or refused.
    int opened() const { return openings; }
    int ended() const { return endings; }
    int size() const { return total; }

private:
    void open(Poco::Net::StreamSocket& socket, const std::string& address)
    {
        try
        {
            socket = connectFrom(address, port);
            ++openings;
            if (kind == Kind::Trickling)
            {
                socket.sendBytes(opening.data(), static_cast<int>(opening.size()), MSG_NOSIGNAL);
                return;
            }
            // Short: handshakes a full server does not take up must not hold the whole crowd
            // back until the first of it reaches the server's read time-out.
            socket.setReceiveTimeout(Poco::Timespan(0, 50000));
            socket = Poco::Net::SecureStreamSocket::attach(socket, "127.0.0.1", context);
        }
        catch (const Poco::Exception&)
        {
            socket.close();
        }
    }

    // False when the server has closed the connection or answered it (a refusal).
    bool trickle(Poco::Net::StreamSocket& socket) const
    {
        try
        {
            if (kind == Kind::IdleTls)
                return stillOpen(socket);
            if (socket.poll(Poco::Timespan(0),
                            Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
                return false;
            socket.sendBytes("x", 1, MSG_NOSIGNAL);
            return true;
        }
        catch (const Poco::Exception&)
        {
            return false;
        }
    }

    // Whatever an idle TLS connection receives (session tickets) is read past its TLS layer and
    // dropped; only the end of the connection counts.
    static bool stillOpen(const Poco::Net::StreamSocket& socket)
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::recv(socket.impl()->sockfd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void run()
    {
        std::vector<Poco::Net::StreamSocket> crowd(static_cast<std::size_t>(total));
        for (std::size_t i = 0; i < crowd.size(); ++i)
            open(crowd[i], addressOf(i));
        while (!stopping)
        {
            for (std::size_t i = 0; i < crowd.size(); ++i)
                if (!trickle(crowd[i]))
                {
                    ++endings;
                    crowd[i].close();
                    open(crowd[i], addressOf(i));
                }
            // A slow client's pace: far inside the server's read time-out.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    const std::string& addressOf(std::size_t i) const { return addresses[i % addresses.size()]; }

    const int port;
    const std::string opening;
    const std::vector<std::string> addresses;
    const int total;
    const Kind kind;
    const Poco::Net::Context::Ptr context = clientContext();
    std::atomic<bool> stopping{false};
    std::atomic<int> openings{0};
    std::atomic<int> endings{0};
    std::thread thread;
};

// True once the whole crowd is connected: the server takes connections in order, so a request
// made after this is queued behind every one of them. False only when a generous watchdog ran out.
bool waitUntilConnected(const SlowCrowd& crowd)
{
    return zutest::eventually([&crowd] { return crowd.opened() >= crowd.size(); });
}

class ConnectionLimitTest : public ::testing::Test
{
protected:
    explicit ConnectionLimitTest(int requestTime = requestSeconds) : requestTime(requestTime) {}

    void SetUp() override
    {
        root = zutest::scratchFolder();
        testing::ServerSetup setup;
        setup.arguments = {"--request-time=" + std::to_string(requestTime)};
        server = std::make_unique<testing::ServerProcess>(root.string(), setup);
    }

    // A manifest request from the other address; its status, and how long it took.
    int getManifest(Clock::duration& took)
    {
        const auto start = Clock::now();
        Poco::Net::StreamSocket socket = connectFrom(otherAddress, server->port("http"));
        // The session's own time-out applies only to connections it opens itself.
        socket.setReceiveTimeout(limitAnswerTimeout);
        Poco::Net::HTTPClientSession session(socket);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/sync/manifest.json",
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
        took = Clock::now() - start;
        return response.getStatus();
    }

    // A handshake on "/client" from the other address, TLS included; the answer's text.
    std::string shakeHands(Clock::duration& took)
    {
        const Poco::Net::Context::Ptr context = clientContext();
        const auto start = Clock::now();
        Poco::Net::StreamSocket plain = connectFrom(otherAddress, server->port("https"));
        // Bounds the handshake too.
        plain.setReceiveTimeout(limitAnswerTimeout);
        Poco::Net::SecureStreamSocket socket =
            Poco::Net::SecureStreamSocket::attach(plain, "127.0.0.1", context);
        const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
        const std::string request = "POST /client HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                    "application/json\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(handshake.size()) + "\r\n\r\n" + handshake;
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        const std::string answer = readToEnd(socket);
        took = Clock::now() - start;
        return answer;
    }

    // Asks from the other address, one request after the other, from before the crowd's first
    // connections are cut until they have been opened again: every answer must come within a second.
    template <typename Ask> void askWhileTheCrowdReconnects(const SlowCrowd& crowd, Ask ask)
    {
        const int endedBefore = crowd.ended();
        const auto until = Clock::now() + std::chrono::milliseconds(1500 * requestSeconds);
        int asked = 0;
        while (Clock::now() < until)
        {
            Clock::duration took{};
            ask(took);
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000)
                << "request " << asked << ", in ms";
            ++asked;
        }
        EXPECT_GT(asked, 0);
        EXPECT_GT(crowd.ended(), endedBefore) << "the slow clients kept reconnecting";
    }

    const int requestTime;
    fs::path root;
    std::unique_ptr<testing::ServerProcess> server;
};

// Slow clients are never cut by their deadline while a test runs: only a newcomer taking the
// place of one ends it.
class CrowdedListenerTest : public ConnectionLimitTest
{
protected:
    CrowdedListenerTest() : ConnectionLimitTest(600) {}

    // Ten requests from the other address, one after the other: how many were answered within a second.
    static int quickAnswers(const std::function<bool(Clock::duration&)>& ask)
    {
        int quick = 0;
        for (int i = 0; i < 10; ++i)
        {
            Clock::duration took{};
            bool answered = false;
            try
            {
                answered = ask(took);
            }
            catch (const Poco::Exception& e)
            {
                ADD_FAILURE() << "request " << i << ": " << e.displayText();
            }
            quick += answered && took < std::chrono::seconds(1) ? 1 : 0;
        }
        return quick;
    }
};

TEST_F(ConnectionLimitTest, OneAddressReconnectingSlowlyLeavesHttpWorkersForAnother)
{
    SlowCrowd crowd(server->port("http"), "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ");
    ASSERT_TRUE(waitUntilConnected(crowd));

    // One more from the crowd's address is refused with a short answer that says why.
    Poco::Net::StreamSocket extra = connectFrom(crowdAddress, server->port("http"));
    extra.setReceiveTimeout(limitAnswerTimeout);
    const std::string refusal = readToEnd(extra);
    EXPECT_EQ(refusal.rfind("HTTP/1.1 503 ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(ConnectionLimit::refusalText), std::string::npos) << refusal;

    askWhileTheCrowdReconnects(crowd, [&](Clock::duration& took)
                               { EXPECT_EQ(getManifest(took), Poco::Net::HTTPResponse::HTTP_OK); });
}

TEST_F(ConnectionLimitTest, OneAddressStallingTlsHandshakesLeavesWorkersForAnother)
{
    // The header of a TLS handshake record of 16 KiB, whose body then trickles in.
    SlowCrowd crowd(server->port("https"), std::string("\x16\x03\x01\x40\x00", 5));
    ASSERT_TRUE(waitUntilConnected(crowd));
    askWhileTheCrowdReconnects(crowd, [&](Clock::duration& took)
                               { EXPECT_NE(shakeHands(took).find("\"code\":0"), std::string::npos); });
}

TEST_F(CrowdedListenerTest, SlowClientsFromManyAddressesLeaveWorkersForANewcomer)
{
    const struct
    {
        int clients;
        int addresses;
    } cases[] = {{150, 5}, {400, 10}};
    for (const auto& c : cases)
    {
        SlowCrowd crowd(server->port("http"),
                        "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ", crowdAddresses(c.addresses),
                        c.clients);
        ASSERT_TRUE(waitUntilConnected(crowd));
        EXPECT_GE(quickAnswers([&](Clock::duration& took)
                               { return getManifest(took) == Poco::Net::HTTPResponse::HTTP_OK; }),
                  9)
            << c.clients << " slow clients over " << c.addresses << " addresses";
    }
}

TEST_F(CrowdedListenerTest, IdleTlsClientsFromManyAddressesLeaveWorkersForANewcomer)
{
    SlowCrowd crowd(server->port("https"), "", crowdAddresses(5), 160, SlowCrowd::Kind::IdleTls);
    ASSERT_TRUE(waitUntilConnected(crowd));
    EXPECT_GE(quickAnswers([&](Clock::duration& took)
                           { return shakeHands(took).find("\"code\":0") != std::string::npos; }),
              9);
}

} // namespace
} // namespace corvane::server
