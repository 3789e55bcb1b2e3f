#include "platform/server/AccountStore.h"
#include "platform/server/ClientService.h"
#include "platform/server/HashGate.h"
#include "platform/server/test/AccountFolderTest.h"
#include "platform/servlo/Status.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// What hostile clients of "/client" meet: registrations that cannot take the cores from logins,
// guesses held per name over any number of addresses, look-alike names, an unwritable file.
namespace
{

using corvane::server::AccountStore;
using corvane::server::ClientService;
using corvane::server::HashGate;
using corvane::server::ServerBusy;
using Refusal = AccountStore::LoginRefusal;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using corvane::server::test::fastIterations;
const std::string owner = "127.0.0.1";

using AccountAbuseTest = corvane::server::test::AccountFolderTest;

std::string request(const std::string& kind, const std::string& user, const std::string& email = "")
{
    Poco::JSON::Object object;
    object.set("request", kind);
    object.set("user", user);
    object.set("password", std::string("right"));
    object.set("email", email);
    std::ostringstream text;
    object.stringify(text);
    return text.str();
}

TEST_F(AccountAbuseTest, RegistrationsAreRefusedBeforeAnyHashing)
{
    {
        AccountStore made(file, fastIterations);
        ASSERT_EQ(made.registerUser("ada@example.org", "ada", "right", owner), 0u);
    }
    // Reopened so that a new account's hash would take minutes: each refusal must come first.
    AccountStore store(file, 100000000);
    const struct
    {
        const char* email;
        const char* name;
        std::uint32_t problems;
    } cases[] = {
        {"not an address", "bob", servlo::InvalidEmail},
        {"bob@example.org", "ADA", servlo::UserNameTaken},
        {"ada@example.org", "bob", servlo::EmailTaken},
        {"ada@example.org", "ada", servlo::UserNameTaken | servlo::EmailTaken},
    };
    for (const auto& c : cases)
    {
        const auto start = Clock::now();
        EXPECT_EQ(store.registerUser(c.email, c.name, "pw", "127.0.0.9"), c.problems) << c.name;
        EXPECT_LT(Clock::now() - start, 10s) << c.name;
    }
}

TEST_F(AccountAbuseTest, RegistrationsAreThrottledPerAddress)
{
    AccountStore store(file, fastIterations, clock);
    const std::string flooder = "127.0.0.7";
    for (unsigned i = 0; i < AccountStore::freeRegistrations; ++i)
        EXPECT_EQ(store.registerUser("f" + std::to_string(i) + "@example.org", "f" + std::to_string(i), "pw",
                                     flooder),
                  0u);
    EXPECT_THROW(store.registerUser("g@example.org", "g", "pw", flooder), ServerBusy);
    EXPECT_EQ(store.registerUser("not an address", "g", "pw", flooder), servlo::InvalidEmail)
        << "a refusal found without hashing is no registration and is still told";
    EXPECT_EQ(store.registerUser("h@example.org", "h", "pw", owner), 0u) << "other addresses register";
    advance(AccountStore::registrationWait - 1ms);
    EXPECT_THROW(store.registerUser("g@example.org", "g", "pw", flooder), ServerBusy);
    advance(1ms);
    EXPECT_EQ(store.registerUser("g@example.org", "g", "pw", flooder), 0u) << "once the wait is over";
    EXPECT_THROW(store.registerUser("i@example.org", "i", "pw", flooder), ServerBusy)
        << "and again after each";
    advance(AccountStore::registrationWait);
    EXPECT_EQ(store.registerUser("i@example.org", "i", "pw", flooder), 0u);
}

// A gate of one place: the first job holds it until released.
class HeldGate
{
public:
    explicit HeldGate(std::chrono::milliseconds deadline) : gate(HashGate::Limits{1, deadline})
    {
        holder = std::async(std::launch::async,
                            [this] { gate.run(HashGate::Kind::Registration, [this] { hold(); }); });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }
    ~HeldGate()
    {
        release();
        holder.wait();
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    HashGate gate;

private:
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::future<void> holder;
};

TEST(HashGateTest, HashesBeyondThePlacesWaitAtMostTheDeadlineAndLoginsGoFirst)
{
    {
        HeldGate held(100ms);
        EXPECT_THROW(held.gate.run(HashGate::Kind::Login, [] { return 0; }), ServerBusy);
        EXPECT_THROW(held.gate.run(HashGate::Kind::Registration, [] { return 0; }), ServerBusy);
    }
    HeldGate held(30s);
    std::mutex orderLock;
    std::vector<std::string> order;
    const auto job = [&](const char* name)
    {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(name);
    };
    auto registration =
        std::async(std::launch::async,
                   [&] { held.gate.run(HashGate::Kind::Registration, [&] { job("registration"); }); });
    // Both wait behind the held place; the login came second and goes first.
    std::this_thread::sleep_for(200ms);
    auto login =
        std::async(std::launch::async, [&] { held.gate.run(HashGate::Kind::Login, [&] { job("login"); }); });
    std::this_thread::sleep_for(200ms);
    held.release();
    registration.get();
    login.get();
    EXPECT_EQ(order, (std::vector<std::string>{"login", "registration"}));
    EXPECT_GE(HashGate::Limits::forThisMachine().concurrent, 1u);
}

// One wrong guess for "ada" from each of 40 fresh addresses of the block, all at once; how many
// were checked.
int checkedOfManyGuesses(AccountStore& store, const std::string& block)
{
    int checked = 0;
    std::vector<std::future<Refusal>> guesses;
    for (int i = 0; i < 40; ++i)
        guesses.push_back(std::async(std::launch::async,
                                     [&store, i, block]
                                     {
                                         Refusal why = Refusal::None;
                                         store.login("ada", "guess", block + std::to_string(i), &why);
                                         return why;
                                     }));
    for (auto& guess : guesses)
        checked += guess.get() == Refusal::WrongPassword ? 1 : 0;
    return checked;
}

// The name's free failures, each from an address of its own.
void spendFreeFailures(AccountStore& store)
{
    for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
        EXPECT_TRUE(store.login("ada", "guess", "127.0.1." + std::to_string(i)).empty());
}

// Only the turns within the longest wait are checked, one a second.
const auto turns = AccountStore::maxCheckWait / AccountStore::checkInterval + 1;

TEST_F(AccountAbuseTest, GuessesForOneNameAreCheckedOncePerSecondOverAllAddresses)
{
    AccountStore store(file, fastIterations, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    spendFreeFailures(store);
    EXPECT_EQ(checkedOfManyGuesses(store, "127.0.2."), turns);

    // The owner from yet another address gets the next turn once it is within the wait.
    Refusal why = Refusal::None;
    EXPECT_TRUE(store.login("ada", "right", "127.0.3.1", &why).empty());
    EXPECT_EQ(why, Refusal::MustWait) << "every turn within the wait is taken";
    advance(AccountStore::checkInterval);
    const auto start = Clock::now();
    EXPECT_FALSE(store.login("ada", "right", "127.0.3.1").empty());
    EXPECT_LT(Clock::now() - start, AccountStore::maxCheckWait + 5s);
}

TEST_F(AccountAbuseTest, GuessesAfterTheOwnerLogsInStayPaced)
{
    AccountStore store(file, fastIterations, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    spendFreeFailures(store);
    ASSERT_FALSE(store.login("ada", "right", owner).empty());

    // The owner's login gave the guessers no free failures back.
    advance(AccountStore::checkInterval);
    EXPECT_EQ(checkedOfManyGuesses(store, "127.0.2."), turns);

    // Every turn is taken, yet the owner's address is checked at once; its check takes a turn.
    EXPECT_FALSE(store.login("ada", "right", owner).empty());
    advance(AccountStore::checkInterval);
    Refusal why = Refusal::None;
    EXPECT_TRUE(store.login("ada", "right", "127.0.3.1", &why).empty());
    EXPECT_EQ(why, Refusal::MustWait) << "the owner's check pushed the other turns back";

    // A guess from the owner's address is checked at once, but only once: then it is paced too.
    EXPECT_TRUE(store.login("ada", "guess", owner, &why).empty());
    EXPECT_EQ(why, Refusal::WrongPassword);
    EXPECT_TRUE(store.login("ada", "guess", owner, &why).empty());
    EXPECT_EQ(why, Refusal::MustWait);
}

TEST_F(AccountAbuseTest, NamesThatLookLikeATakenOneAreRefused)
{
    AccountStore store(file, fastIterations);
    ClientService service(store, "1.0.0", {});
    ASSERT_EQ(store.registerUser("admin@example.org", "admin", "pw", owner), 0u);
    ASSERT_EQ(store.registerUser("root@example.org", "root", "pw", "127.0.0.2"), 0u);
    const struct
    {
        const char* name;
        std::uint32_t code;
        const char* message;
    } cases[] = {
        {"\u0430dmin", servlo::UserNameTaken, "Registration refused: the user name looks like a taken one"},
        {"r\u043e\u043et", servlo::UserNameTaken,
         "Registration refused: the user name looks like a taken one"},
        {"adrnin", servlo::UserNameTaken, "Registration refused: the user name looks like a taken one"},
        {"Admin", servlo::UserNameTaken, "Registration refused: the user name is taken"},
        {"admins", servlo::Success, ""},
    };
    int address = 10;
    for (const auto& c : cases)
    {
        const auto answer = service.handle(
            request("register", c.name, std::string("x") + std::to_string(address) + "@example.org"),
            "127.0.0." + std::to_string(address));
        ++address;
        EXPECT_EQ(answer->getValue<std::uint32_t>("code"), c.code) << c.name;
        EXPECT_EQ(answer->getValue<std::string>("message"), c.message) << c.name;
    }
}

TEST_F(AccountAbuseTest, LoginsWithAnUnwritableFileKeepTheirSessionInMemory)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    const std::string saved = store.login("ada", "right", owner);
    ASSERT_FALSE(saved.empty());

    blockWrites();
    ::testing::internal::CaptureStderr();
    const std::string kept = store.login("ada", "right", owner);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(kept.empty()) << "the owner still logs in";
    EXPECT_TRUE(store.isSessionValid(kept));
    EXPECT_NE(warning.find("warning"), std::string::npos) << warning;
    EXPECT_NE(warning.find(file), std::string::npos) << "names the file: " << warning;
    EXPECT_THROW(store.registerUser("bob@example.org", "bob", "right", owner), std::runtime_error)
        << "registration keeps refusing";

    allowWrites();
    store.logout(saved);
    EXPECT_TRUE(store.isSessionValid(kept)) << "for the server's lifetime";
    const auto root = Poco::JSON::Parser().parse(fileText()).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(root->getArray("accounts")->size(), 1u);
    EXPECT_EQ(root->getArray("sessions")->size(), 0u) << "the file never holds the kept session";
    store.logout(kept);
    EXPECT_FALSE(store.isSessionValid(kept));
}

} // namespace
