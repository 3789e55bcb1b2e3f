#include "platform/server/AccountStore.h"
#include "platform/server/ClientRequestHandler.h"
#include "platform/server/ClientService.h"
#include "platform/server/HashGate.h"
#include "platform/server/HttpListener.h"
#include "platform/server/RequestRouter.h"
#include "platform/server/ServerOptions.h"
#include "platform/server/test/AccountFolderTest.h"
#include "platform/server/test/HeldPlace.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A login that must wait (for its name's turn, or for a place to hash) holds no worker of the
// server: with more guessing clients than workers, the owner and everyone else are still answered.
namespace corvane::server
{
namespace
{

using namespace std::chrono_literals;
using test::fastIterations;
using test::HeldPlace;

// Every request's bound: far beyond any answer, well inside CTest's time-out.
const Poco::Timespan watchdog(120, 0);
constexpr unsigned workers = 4;
constexpr int guessers = 2 * workers;
const std::string owner = "127.0.0.1";
const std::string tooManyFailures = "Too many failed logins for this name or address; try again later";

struct Answer
{
    int code = -1;
    std::string message;
};

// One POST to "/client" on a new connection from the source address.
Answer post(int port, const std::string& source, const std::string& body)
{
    try
    {
        Poco::Net::StreamSocket socket;
        socket.impl()->bind(Poco::Net::SocketAddress(source, 0));
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), watchdog);
        Poco::Net::HTTPClientSession session(socket);
        session.setTimeout(watchdog);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/client",
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        request.setKeepAlive(false);
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::string text;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), text);
        const auto object = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        return {object->getValue<int>("code"), object->optValue<std::string>("message", "")};
    }
    catch (const Poco::Exception& e)
    {
        return {-1, "no answer: " + e.displayText()};
    }
}

std::string loginRequest(const std::string& user, const std::string& password)
{
    return R"({"request":"login","user":")" + user + R"(","password":")" + password + R"("})";
}

// Clients that guess without pause until stopped, each request from a new address: half of them
// the owner's name, whose free failures are spent, half ever new names, which need a hash each.
class GuessingCrowd
{
public:
    GuessingCrowd(int port, int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, port, i] { guess(port, i % 2 == 0); });
    }
    ~GuessingCrowd() { stop(); }

    // Waits until the crowd has had so many answers; false when they did not come within the
    // watchdog.
    bool waitForAnswers(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(watchdog.totalSeconds()),
                                [&] { return answers >= count; });
    }
    void stop()
    {
        stopping = true;
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }
    // How many answers had the message.
    int told(const std::string& message) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = messages.find(message);
        return found == messages.end() ? 0 : found->second;
    }

private:
    void guess(int port, bool ownersName)
    {
        while (!stopping)
        {
            const int n = next++;
            const std::string source =
                "127.2." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250 + 1);
            const Answer answer =
                post(port, source, loginRequest(ownersName ? "ada" : "fresh" + std::to_string(n), "a guess"));
            std::lock_guard<std::mutex> lock(mutex);
            ++answers;
            ++messages[answer.message];
            changed.notify_all();
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<int> next{0};
    mutable std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    std::map<std::string, int> messages;
    std::vector<std::thread> threads;
};

using GuessFloodTest = test::AccountFolderTest;

TEST_F(GuessFloodTest, MoreWaitingGuessesThanWorkersLeaveTheOwnerAndAHandshakeAnswered)
{
    AccountStore store(file, fastIterations, AccountStore::Clock::now, HashGate::Limits{1, 1000ms});
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    ASSERT_FALSE(store.login("ada", "right", owner).empty()) << "the owner's address";
    for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
        ASSERT_TRUE(store.login("ada", "a guess", "127.0.1." + std::to_string(i)).empty());

    Poco::SharedPtr<RequestRouter> router = new RequestRouter;
    router->addRoute(ClientRequestHandler::prefix,
                     new ClientRequestHandlerFactory(
                         std::make_shared<ClientService>(store, "1.0.0", std::vector<std::string>{})));
    ListenerLimits limits;
    limits.workers = workers;
    HttpListener listener(owner, 0, router, limits);
    listener.start();

    // The one place for hashes stays taken: a guess of a new name would wait for it, one of
    // "ada" for the name's next turn first.
    HeldPlace held(store.hashGate(), HashGate::Kind::Login);
    GuessingCrowd crowd(listener.port(), guessers);
    ASSERT_TRUE(crowd.waitForAnswers(4 * guessers)) << "the guesses were not answered";

    const Answer login = post(listener.port(), owner, loginRequest("ada", "right"));
    EXPECT_EQ(login.code, 0) << login.message;
    const Answer handshake =
        post(listener.port(), "127.0.0.3", R"({"request":"handshake","version":"2.0.0"})");
    EXPECT_EQ(handshake.code, 0) << handshake.message;
    crowd.stop();
    EXPECT_GT(crowd.told(tooManyFailures), 0) << "guesses of the owner's name between its turns";
    EXPECT_GT(crowd.told("The server cannot complete the request: the server is busy; try again in a moment"),
              0)
        << "guesses of new names";
    held.release();
    listener.stop();
}

} // namespace
} // namespace corvane::server
