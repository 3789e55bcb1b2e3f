/*
 * Drives the account store, the client service and the hash gate through floods of registrations
 * and guesses, look-alike names and a file that cannot be written. The account tests share a
 * fixture that supplies the accounts file and a clock moved by advance, so waits are checked to
 * the millisecond without sleeping. Hashing uses few iterations, except where a test must show
 * that no hash was made. Different loopback addresses stand for different clients, and HeldPlace
 * occupies a hashing place to make the gate full at a known moment.
 */
#include "platform/server/AccountStore.h"
#include "platform/server/ClientService.h"
#include "platform/server/HashGate.h"
#include "platform/server/UserNames.h"
#include "platform/server/test/AccountFolderTest.h"
#include "platform/server/test/HeldPlace.h"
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
using corvane::server::test::HeldPlace;
using Refusal = AccountStore::LoginRefusal;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using corvane::server::test::fastIterations;
// Accounts are mostly registered and logged in from this address; the pacing tests rely on the
// store treating it differently from addresses new to the account.
const std::string owner = "127.0.0.1";

using AccountAbuseTest = corvane::server::test::AccountFolderTest;

// Builds the JSON text of one client request. The password is fixed, and an email left out is
// still sent, as an empty string.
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

// Shows by elapsed time that the cheap checks come before the costly hash: a refusal that hashed
// first would run far past the 10 second bound.
TEST_F(AccountAbuseTest, RegistrationsAreRefusedBeforeAnyHashing)
{
    {
        AccountStore made(file, fastIterations);
        ASSERT_EQ(made.registerUser("ada@example.org", "ada", "right", owner), 0u);
    }
    // Reopened so that a new account's hash would take minutes: each refusal must come first.
    AccountStore store(file, 100000000);
    // "ADA" meets the stored "ada" because names are compared after case folding. The last case
    // breaks two rules and expects both bits joined, so the checks may not stop at the first
    // problem. As "bob" is refused in the second case, the name is still free in the third.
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

// An address may register freeRegistrations accounts at once and one more after each
// registrationWait. Turned away at one millisecond before the end of the wait, it is accepted
// exactly at the end.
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
    // The attempt refused a millisecond ago did not restart the wait, or this one would be refused
    // too.
    advance(1ms);
    EXPECT_EQ(store.registerUser("g@example.org", "g", "pw", flooder), 0u) << "once the wait is over";
    EXPECT_THROW(store.registerUser("i@example.org", "i", "pw", flooder), ServerBusy)
        << "and again after each";
    advance(AccountStore::registrationWait);
    EXPECT_EQ(store.registerUser("i@example.org", "i", "pw", flooder), 0u);
}

// The registration throttle and the full gate both throw ServerBusy, so the test tells them apart
// by what is left afterwards: attempts refused by the gate must not use up the address's free
// registrations.
TEST_F(AccountAbuseTest, RegistrationsTurnedAwayBusyCostTheAddressNothing)
{
    AccountStore store(file, fastIterations, clock, HashGate::Limits{1, 1000ms});
    const std::string address = "127.0.0.7";
    const auto registration = [&](int i)
    {
        const std::string name = "r" + std::to_string(i);
        return store.registerUser(name + "@example.org", name, "pw", address);
    };
    {
        // The single place is taken for this block. One attempt more than the free number is made,
        // so if these refusals were counted the free registrations would be gone by the end.
        HeldPlace held(store.hashGate(), HashGate::Kind::Registration);
        for (unsigned i = 0; i <= AccountStore::freeRegistrations; ++i)
            EXPECT_THROW(registration(static_cast<int>(i)), ServerBusy) << "no place to hash";
    }
    // The same names and emails are used again, which also shows that the refused attempts left no
    // account behind.
    for (unsigned i = 0; i < AccountStore::freeRegistrations; ++i)
        EXPECT_EQ(registration(static_cast<int>(i)), 0u) << "each free registration is still there";
    // The gate is free by now, so this refusal comes from the throttle on the address.
    EXPECT_THROW(registration(9), ServerBusy) << "and then the address waits";
}

// Tests the gate alone, with a single place and a clock that moves when a test changes time.
class HashGateTest : public ::testing::Test
{
protected:
    // Tells whether the gate let a hash of this kind run. A refusal becomes false, while another
    // exception would still escape and fail the test.
    bool runs(HashGate::Kind kind)
    {
        try
        {
            return gate.run(kind, [] { return true; });
        }
        catch (const ServerBusy&)
        {
            return false;
        }
    }

    const std::chrono::milliseconds precedence{1000};
    Clock::time_point time = Clock::now();
    // Must stay below precedence and time: members are initialised in order of declaration, and
    // this one reads precedence and hands the gate a clock that reads time.
    HashGate gate{HashGate::Limits{1, precedence}, [this] { return time; }};
};

TEST_F(HashGateTest, HashesBeyondThePlacesAreTurnedAwayAtOnceAndTheOwnerHasAPlaceOfItsOwn)
{
    using Kind = HashGate::Kind;
    HeldPlace held(gate, Kind::Login);
    // Each answered while the place is still held: nothing waits for it.
    EXPECT_FALSE(runs(Kind::Login));
    // A refused registration does not count as a login turned away, so the counter below stays at
    // 1.
    EXPECT_FALSE(runs(Kind::Registration));
    EXPECT_EQ(gate.loginsTurnedAway(), 1u);
    EXPECT_TRUE(runs(Kind::OwnerLogin)) << "the owner's place is free";
    {
        // Now the ordinary place and the owner's place are both taken, so a second owner finds
        // none either.
        HeldPlace owner(gate, Kind::OwnerLogin);
        EXPECT_FALSE(runs(Kind::OwnerLogin)) << "one place more, not one per owner";
        EXPECT_FALSE(runs(Kind::Login)) << "no other hash takes the owner's place";
    }
    held.release();
    EXPECT_TRUE(runs(Kind::OwnerLogin)) << "an owner takes any free place";
    // A limit of 0 would leave no place for ordinary hashes, so the limits chosen for a machine
    // must allow at least one.
    EXPECT_GE(HashGate::Limits::forThisMachine().concurrent, 1u);
}

// Follows one refused login at time T: registrations are refused at T and at T + 999 ms and run
// again at T + 1000 ms. The refusals in between do not lengthen the wait, or the last one would
// fail.
TEST_F(HashGateTest, RegistrationsGoOnceNoLoginHasBeenTurnedAwayForAWhile)
{
    using Kind = HashGate::Kind;
    EXPECT_TRUE(runs(Kind::Registration)) << "no login was ever turned away";
    {
        HeldPlace held(gate, Kind::Registration);
        EXPECT_FALSE(runs(Kind::Login));
    }
    // The place is free, but a login found none just now: logins go first.
    EXPECT_FALSE(runs(Kind::Registration));
    EXPECT_TRUE(runs(Kind::Login));
    time += precedence - 1ms;
    EXPECT_FALSE(runs(Kind::Registration));
    time += 1ms;
    EXPECT_TRUE(runs(Kind::Registration)) << "the logins are gone";
    EXPECT_EQ(gate.loginsTurnedAway(), 1u) << "a registration turned away is no login";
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
    // get waits for its thread, so no guess still uses the store when the function returns.
    for (auto& guess : guesses)
        checked += guess.get() == Refusal::WrongPassword ? 1 : 0;
    return checked;
}

// The name's free failures, each from an address of its own.
void spendFreeFailures(AccountStore& store)
{
    // With a fresh address for each failure, a count kept per address stays at one, and it is the
    // count for the name that runs out.
    for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
        EXPECT_TRUE(store.login("ada", "guess", "127.0.1." + std::to_string(i)).empty());
}

TEST_F(AccountAbuseTest, GuessesForOneNameAreCheckedOncePerSecondOverAllAddresses)
{
    AccountStore store(file, fastIterations, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    spendFreeFailures(store);
    Refusal why = Refusal::None;
    EXPECT_TRUE(store.login("ada", "guess", "127.0.2.200", &why).empty());
    EXPECT_EQ(why, Refusal::WrongPassword) << "checked in this second's turn";

    // A login a millisecond before the name's next turn is refused at once, never held for it.
    advance(AccountStore::checkInterval - 1ms);
    // The password is right, yet the answer is MustWait: a refusal for pacing tells nothing about
    // the password.
    EXPECT_TRUE(store.login("ada", "right", "127.0.3.1", &why).empty());
    EXPECT_EQ(why, Refusal::MustWait);
    advance(1ms);
    EXPECT_EQ(checkedOfManyGuesses(store, "127.0.2."), 1) << "the turn of this second";
    // The 39 guesses that were refused reserved no later turns, so one interval is enough for the
    // next login.
    advance(AccountStore::checkInterval);
    EXPECT_FALSE(store.login("ada", "right", "127.0.3.1").empty()) << "the owner from another address";
}

// A successful login by the owner must neither reset the name's count of failures for others nor
// be held up by their guesses.
TEST_F(AccountAbuseTest, GuessesAfterTheOwnerLogsInStayPaced)
{
    AccountStore store(file, fastIterations, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    spendFreeFailures(store);
    ASSERT_FALSE(store.login("ada", "right", owner).empty());

    // The owner's login gave the guessers no free failures back.
    advance(AccountStore::checkInterval);
    // Had the login cleared the failures, several of the 40 would be checked here instead of one.
    EXPECT_EQ(checkedOfManyGuesses(store, "127.0.2."), 1);

    // Every turn is taken, yet the owner's address is checked at once; its check takes a turn.
    EXPECT_FALSE(store.login("ada", "right", owner).empty());
    // The guess above took this interval's turn and the owner's check the following one, so after
    // a single interval a new address still has to wait.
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

// Goes through the service to check the wording as well as the code, since a look-alike and a
// plain duplicate share the code UserNameTaken.
TEST_F(AccountAbuseTest, NamesThatLookLikeATakenOneAreRefused)
{
    AccountStore store(file, fastIterations);
    ClientService service(store, "1.0.0", {});
    ASSERT_EQ(store.registerUser("admin@example.org", "admin", "pw", owner), 0u);
    ASSERT_EQ(store.registerUser("root@example.org", "root", "pw", "127.0.0.2"), 0u);
    // The first two swap in Cyrillic letters and the third writes "rn" for "m", so the keys differ
    // and the skeletons match. "Admin" folds to the very key of "admin" and is reported as taken
    // outright. "admins" matches neither way and is registered.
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

TEST(LookAlikeTest, AnEmptySkeletonLooksLikeNoName)
{
    using corvane::server::lookAlikeKey;
    using corvane::server::looksAlike;
    // Fillers alone fold to an empty key, and so to an empty skeleton.
    ASSERT_EQ(lookAlikeKey("\u3164"), "");
    // Plain equality would call two empty skeletons alike, and then one name without a skeleton
    // would block the others. The filler pair covers real names that end up empty, and the last
    // two rows put the empty one on either side.
    const struct
    {
        std::string skeleton;
        std::string other;
        bool alike;
    } cases[] = {
        {lookAlikeKey("admin"), lookAlikeKey("\u0430dmin"), true},
        {lookAlikeKey("admin"), lookAlikeKey("adrnin"), true},
        {lookAlikeKey("admin"), lookAlikeKey("root"), false},
        {"", "", false}, // no spoof checker: every name's skeleton is empty
        {lookAlikeKey("\u3164"), lookAlikeKey("\u115f\u3164"), false},
        {"", lookAlikeKey("admin"), false},
        {lookAlikeKey("admin"), "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksAlike(c.skeleton, c.other), c.alike)
            << '"' << c.skeleton << "\" and \"" << c.other << '"';
}

// Losing the file affects the two operations differently: a login falls back to a session in
// memory with a warning, while a registration throws.
TEST_F(AccountAbuseTest, LoginsWithAnUnwritableFileKeepTheirSessionInMemory)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    const std::string saved = store.login("ada", "right", owner);
    ASSERT_FALSE(saved.empty());

    blockWrites();
    ::testing::internal::CaptureStderr();
    // Stderr is captured around this login alone, so the warning examined below can come from
    // nothing else.
    const std::string kept = store.login("ada", "right", owner);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(kept.empty()) << "the owner still logs in";
    EXPECT_TRUE(store.isSessionValid(kept));
    EXPECT_NE(warning.find("warning"), std::string::npos) << warning;
    EXPECT_NE(warning.find(file), std::string::npos) << "names the file: " << warning;
    EXPECT_THROW(store.registerUser("bob@example.org", "bob", "right", owner), std::runtime_error)
        << "registration keeps refusing";

    // Writing has to work again before the logout, which rewrites the file and so shows what the
    // store would save now.
    allowWrites();
    store.logout(saved);
    EXPECT_TRUE(store.isSessionValid(kept)) << "for the server's lifetime";
    const auto root = Poco::JSON::Parser().parse(fileText()).extract<Poco::JSON::Object::Ptr>();
    // One account means that the refused registration of "bob" was not kept in memory either, or
    // this write would have saved it.
    EXPECT_EQ(root->getArray("accounts")->size(), 1u);
    EXPECT_EQ(root->getArray("sessions")->size(), 0u) << "the file never holds the kept session";
    // A session that is held in memory ends by logout just as a saved one does.
    store.logout(kept);
    EXPECT_FALSE(store.isSessionValid(kept));
}

} // namespace
