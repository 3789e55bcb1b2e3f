/*
 * Checks what AccountStore answers and what its accounts file holds afterwards. registerUser
 * answers 0 on success, and login answers a session token, or an empty string when it refuses.
 * Tests of the file open a second store on it, plant odd files in its place, or make its writes
 * fail. Tests of failed logins count them by name, by address and by pair of both, and fill the
 * tables that hold them. Most of these pass in the fixture's clock, which stands still until
 * advance is called, so a change of answer comes from that step and not from the test's speed.
 */
#include "platform/server/AccountStore.h"

#include "platform/server/test/AccountFolderTest.h"
#include "platform/servlo/Status.h"
#include "zu/testing/FifoWatchdog.h"
#include "zu/testing/Processes.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace
{

using corvane::server::AccountStore;

using corvane::server::test::fastIterations;
// Client addresses: a guesser's and the account owner's.
const std::string guesser = "127.0.0.5";
const std::string owner = "127.0.0.1";

using AccountStoreTest = corvane::server::test::AccountFolderTest;

TEST_F(AccountStoreTest, AccountsAndSessionsSurviveARestartWithoutSecretsInTheFile)
{
    // Declared outside the block because the file and the reopened store are checked for it too.
    std::string token;
    {
        // This store ends with the block, so what the reopened one knows can have come from the
        // file alone.
        AccountStore store(file, fastIterations);
        ASSERT_EQ(store.registerUser("ada@example.org", "ada", "Secret pass 1", owner), 0u);
        // One wrong password is below the count that starts a wait, so the right one is heard
        // straight after it.
        EXPECT_TRUE(store.login("ada", "wrong", owner).empty());
        token = store.login("ada", "Secret pass 1", owner);
        ASSERT_FALSE(token.empty());
        EXPECT_TRUE(store.isSessionValid(token));
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText().find("Secret pass 1"), std::string::npos);
    // Whoever holds the token holds the session, so it must not stand in the file in clear either.
    EXPECT_EQ(fileText().find(token), std::string::npos);

    // Opened with defaultIterations although the account was made with fastIterations: the login
    // below works because the count is read from the account.
    AccountStore reopened(file, AccountStore::defaultIterations);
    EXPECT_TRUE(reopened.isSessionValid(token));
    EXPECT_FALSE(reopened.login("ada", "Secret pass 1", owner).empty())
        << "the stored iteration count is used";
    reopened.logout(token);
    EXPECT_FALSE(reopened.isSessionValid(token));
    // Ending a session that does not exist is no error: a throw here would fail the test.
    reopened.logout("unknown token");
}

TEST_F(AccountStoreTest, EqualPasswordsGetDifferentHashes)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("a@example.org", "a", "same", owner), 0u);
    ASSERT_EQ(store.registerUser("b@example.org", "b", "same", owner), 0u);
    const std::string text = fileText();
    const auto first = text.find("\"hash\"");
    // The search goes on one character past the first match, as it would otherwise find the same
    // key again.
    const auto second = text.find("\"hash\"", first + 1);
    // Stops here if there are fewer than two hashes: substr throws when its start is npos.
    ASSERT_NE(second, std::string::npos);
    // Both pieces begin with the same six characters of the key, so a difference has to come from
    // what follows it.
    EXPECT_NE(text.substr(first, 80), text.substr(second, 80));
}

// A file that does not parse, a FIFO, a link out of its folder or one far larger than any store's
// is refused, read no further than its check, and the start never hangs.
TEST_F(AccountStoreTest, UnreadableFileIsRefused)
{
    namespace fs = std::filesystem;
    // The plant functions run inside the loop, after the folder has been emptied, and so leave
    // their file to the store untouched by other cases.
    const struct
    {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"not json", [this] { std::ofstream(file) << "{ not json"; }},
        {"a FIFO", [this] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link out of its folder",
         [this]
         {
             std::ofstream(folder + "/elsewhere.json") << R"({"accounts": [], "sessions": []})";
             fs::create_symlink(folder + "/elsewhere.json", file);
         }},
        {"a huge file",
         [this]
         {
             std::ofstream(file) << R"({"accounts": [], "sessions": []})";
             // Grows the file to 512 MiB, 536,870,912 bytes. Its beginning is still a valid
             // accounts file, so a look at the first bytes would not tell it from a good one.
             fs::resize_file(file, 512ull << 20);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Takes away what the case before planted: mkfifo and create_symlink fail if the name
        // exists. The folder must then be made again, as the plants do not make it.
        fs::remove_all(folder + "/sub");
        fs::create_directories(folder + "/sub");
        c.plant();
        bool refused = false;
        // A plain open of a FIFO for reading blocks until a writer comes, so the constructor runs
        // under a watchdog that is told the path.
        EXPECT_TRUE(zutest::endsWithoutHanging(
            [&]
            {
                try
                {
                    AccountStore store(file, fastIterations);
                }
                catch (const std::runtime_error&)
                {
                    // Set for std::runtime_error alone, the type by which the store reports a file
                    // it will not read.
                    refused = true;
                }
            },
            {file}));
        // Ending is not enough: a store that took the planted file would end as well, with this
        // flag still false.
        EXPECT_TRUE(refused);
    }
}

TEST_F(AccountStoreTest, LeftoverTemporaryFilesAreNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/sub");
    // Lies outside "sub", so that the listing of that folder below does not meet it.
    const std::string victim = folder + "/victim";
    std::ofstream(victim) << "untouched";
    // A writer that opened this name for writing would follow the link and overwrite the victim.
    fs::create_symlink(victim, file + ".tmp");
    // A world-writable leftover under the other name a careless writer might pick.
    std::ofstream(file + ".tmp.XXXXXX") << "old";
    fs::permissions(file + ".tmp.XXXXXX", fs::perms::all);

    AccountStore store(file, fastIterations);
    // Two registrations cover both kinds of write: the first makes the accounts file, the second
    // replaces it.
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "Secret pass 1", owner), 0u);
    ASSERT_EQ(store.registerUser("bob@example.org", "bob", "Secret pass 2", owner), 0u);

    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "untouched");
    EXPECT_TRUE(fs::is_symlink(file + ".tmp"));
    // Had the planted link been renamed into place, the accounts file would now be a link to the
    // victim.
    EXPECT_FALSE(fs::is_symlink(file));
    // The mask keeps the set-id and sticky bits as well as the nine of owner, group and others, so
    // none of those may be set either.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(fileText().find("bob"), std::string::npos);
    std::vector<std::string> temporary;
    for (const auto& entry : fs::directory_iterator(folder + "/sub"))
        if (entry.path().filename().string() != "accounts.json")
            temporary.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(temporary.begin(), temporary.end());
    EXPECT_EQ(temporary, (std::vector<std::string>{"accounts.json.tmp", "accounts.json.tmp.XXXXXX"}))
        << "the planted names stay, nothing proving them a writer's; our own are renamed away";
    std::ifstream planted(file + ".tmp.XXXXXX");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>()),
              "old");
}

TEST_F(AccountStoreTest, StaleTemporaryFilesOfAKilledWriterAreRemovedAtStart)
{
    namespace fs = std::filesystem;
    const fs::path sub = folder + "/sub";
    fs::create_directories(sub);
    std::ofstream(folder + "/victim") << "untouched";
    // The number of a process that has ended is what marks a leftover as stale. With 4711, the
    // first name below would be ".accounts.json.4711.1.part".
    const std::string gone = std::to_string(zutest::endedProcess());
    const struct
    {
        std::string name;
        bool removed;
    } cases[] = {// Names of earlier servers, which nothing proves a writer's that has ended.
                 {"accounts.json.tmp.a1B2c3", false},
                 {"accounts.json.tmp.XXXXXX", false},
                 {"accounts.json.tmp.lnk123", false},
                 {"accounts.json.tmp", false},
                 {"accounts.json.tmp.abc", false},
                 {"accounts.json.tmp.abcdefg", false},
                 {"accounts.json.tmp.ab-def", false},
                 {"other.json.tmp.abcdef", false},
                 {"accounts.json.bak", false},
                 // What this server's writes leave when killed, as the file layer names it.
                 {".accounts.json." + gone + ".1.part", true},
                 {".accounts.json." + gone + ".2.part", true}};
    // One of the names becomes a link to the victim instead of a file, to show that the clean-up
    // leaves both the link and its target alone.
    for (const auto& c : cases)
        if (c.name == "accounts.json.tmp.lnk123")
            fs::create_symlink(folder + "/victim", sub / c.name);
        else
            std::ofstream(sub / c.name) << "{ half written";

    // Opening the store is the whole step under test: nothing is registered, so no write can have
    // moved these files.
    AccountStore store(file, fastIterations);
    // symlink_status looks at the link itself, not at what it points to, so a link that was
    // removed is told from one that stayed.
    for (const auto& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(sub / c.name)), c.removed) << c.name;
    std::ifstream in(folder + "/victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "untouched")
        << "a link is never followed";
}

TEST_F(AccountStoreTest, RepeatedFailedLoginsMakeTheAddressWaitForThatName)
{
    using std::chrono::milliseconds;
    // Two failures are free, the third waits 1000 ms and each further one doubles that: the sixth
    // waits 1000 * 2 * 2 * 2 = 8000 ms.
    EXPECT_EQ(AccountStore::failureDelay(1), milliseconds(0));
    EXPECT_EQ(AccountStore::failureDelay(2), milliseconds(0));
    EXPECT_EQ(AccountStore::failureDelay(3), milliseconds(1000));
    EXPECT_EQ(AccountStore::failureDelay(4), milliseconds(2000));
    EXPECT_EQ(AccountStore::failureDelay(6), milliseconds(8000));
    // Doubling a thousand times would overflow the count of milliseconds, so the delay has to stop
    // at its maximum.
    EXPECT_EQ(AccountStore::failureDelay(1000), AccountStore::maxFailureDelay);
    // The second argument moves the failure at which waiting starts: here 19 are free and the
    // twentieth waits the first 1000 ms.
    EXPECT_EQ(AccountStore::failureDelay(19, AccountStore::freeAddressFailures), milliseconds(0));
    EXPECT_EQ(AccountStore::failureDelay(20, AccountStore::freeAddressFailures), milliseconds(1000));

    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("ada@example.org", "Ada", "right", owner), 0u);
    ASSERT_EQ(store.registerUser("bob@example.org", "bob", "right", owner), 0u);
    // Two more than the wait needs. The name was registered as "Ada" and is guessed as "ada", so
    // both spellings must share one count.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(store.login("ada", "guess", guesser).empty());
    EXPECT_TRUE(store.login("ADA", "right", guesser).empty()) << "the name waits, however it is spelt";
    EXPECT_FALSE(store.login("bob", "right", guesser).empty()) << "other names do not wait";
    EXPECT_FALSE(store.login("ada", "right", owner).empty()) << "the owner elsewhere is not locked out";

    // A store of its own, with its own file and the fixture's clock: the failures above do not
    // count here, and time passes by advance alone.
    AccountStore slow(folder + "/slow.json", fastIterations, clock);
    ASSERT_EQ(slow.registerUser("ada@example.org", "ada", "right", owner), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(slow.login("ada", "guess", owner).empty());
    EXPECT_TRUE(slow.login("ada", "right", owner).empty());
    // Stops at 999 of the 1000 ms, the last moment at which the name must still be refused.
    advance(AccountStore::failureDelay(3) - milliseconds(1));
    // Being refused during a wait must not count as a failure: otherwise this login and the one
    // before it would push the end of the wait beyond the next millisecond.
    EXPECT_TRUE(slow.login("ada", "right", owner).empty());
    // Once the delay has passed, the name may log in again.
    advance(milliseconds(1));
    EXPECT_FALSE(slow.login("ada", "right", owner).empty());
    // A success clears the address's failures for the name but not the name's own: one more
    // failure makes the name wait longer, as if a guesser had made it.
    EXPECT_TRUE(slow.login("ada", "guess", owner).empty());
    // The name now stands at four failures, so it waits 2000 ms, where a count cleared by the
    // login would still leave it free.
    EXPECT_TRUE(slow.login("ada", "right", owner).empty());
    advance(AccountStore::failureDelay(4));
    EXPECT_FALSE(slow.login("ada", "right", owner).empty());
}

TEST_F(AccountStoreTest, GuessingManyNamesFromOneAddressMakesThatAddressWait)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("bob@example.org", "bob", "right", owner), 0u);
    // Each name is guessed once, so no name and no pair comes near its own wait; what adds up is
    // the count of the address.
    for (unsigned i = 0; i < AccountStore::freeAddressFailures; ++i)
        EXPECT_TRUE(store.login("name" + std::to_string(i), "guess", guesser).empty());
    EXPECT_TRUE(store.login("bob", "right", guesser).empty()) << "the guesser waits for every name";
    EXPECT_FALSE(store.login("bob", "right", owner).empty()) << "nobody else does";
    // A success adds no wait: a second login may follow at once.
    EXPECT_FALSE(store.login("bob", "right", owner).empty());
}

TEST_F(AccountStoreTest, GuessesForOneNameFromManyAddressesWaitAsFromOne)
{
    AccountStore store(file, fastIterations, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    // One guess from each address: no address, and no pair, reaches its free failures.
    const int addresses = 10;
    for (int i = 0; i < addresses; ++i)
        EXPECT_TRUE(store.login("ada", "guess", "127.0.1." + std::to_string(i)).empty());
    EXPECT_TRUE(store.login("ada", "right", "127.0.1.0").empty())
        << "an address that guessed waits with the name";
    EXPECT_TRUE(store.login("ADA", "right", "127.0.1.9").empty());
    // Long enough even if all ten guesses were counted, so the check below does not depend on how
    // many were refused unheard.
    advance(AccountStore::failureDelay(addresses));
    EXPECT_FALSE(store.login("ada", "right", "127.0.1.0").empty()) << "until the name's wait is over";

    for (int i = 0; i < addresses; ++i)
        EXPECT_TRUE(store.login("ada", "guess", "127.0.2." + std::to_string(i)).empty());
    EXPECT_TRUE(store.login("ada", "right", "127.0.2.0").empty());
    // Checked once a second over all addresses: the turn the guesses took goes by first.
    advance(AccountStore::checkInterval);
    EXPECT_FALSE(store.login("ada", "right", owner).empty()) << "an address that has not failed is heard";
}

TEST_F(AccountStoreTest, FailuresAreForgottenAfterAQuarterOfAnHourWithoutOne)
{
    using std::chrono::milliseconds;
    const milliseconds memory = AccountStore::failureMemory;
    // The middle row stops one millisecond short and the last is exact, which fixes the limit:
    // failures are gone once the full time has passed, not later.
    const struct
    {
        milliseconds pause;
        bool forgotten;
    } cases[] = {{AccountStore::failureDelay(3), false}, {memory - milliseconds(1), false}, {memory, true}};
    int run = 0;
    for (const auto& c : cases)
    {
        // Every case gets a new store and file, so neither the account nor the failures of one
        // case reach the next.
        AccountStore store(folder + "/forget" + std::to_string(++run) + ".json", fastIterations, clock);
        ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
        for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
            EXPECT_TRUE(store.login("ada", "guess", owner).empty());
        // Even the shortest pause is as long as the third failure's wait, so the next guess is
        // heard and counted rather than refused unheard.
        advance(c.pause);
        // A fourth failure waits twice the third's time, unless the first three were forgotten.
        EXPECT_TRUE(store.login("ada", "guess", owner).empty());
        // The clock has not moved since the last guess. As a fourth failure it makes the name
        // wait, so the right password is refused; as a first one it costs nothing.
        EXPECT_EQ(store.login("ada", "right", owner).empty(), !c.forgotten) << c.pause.count() << " ms";
    }
}

TEST_F(AccountStoreTest, FullFailureTablesDropFinishedWaitsFirst)
{
    // One iteration: the test makes tens of thousands of failed logins.
    AccountStore store(file, 1, clock);
    ASSERT_EQ(store.registerUser("bob@example.org", "bob", "right", owner), 0u);
    // The guesser's address sorts before every other, so dropping the first key would drop it.
    const std::string first = "0.0.0.1";
    // As many failures as an address has before it waits, spread over as many names so that no
    // name waits on its own account.
    for (unsigned i = 0; i < AccountStore::freeAddressFailures; ++i)
        EXPECT_TRUE(store.login("g" + std::to_string(i), "guess", first).empty());
    // As many more addresses, each failing once and so never made to wait.
    for (std::size_t i = 0; i < AccountStore::maxTrackedFailures; ++i)
        EXPECT_TRUE(store.login("f" + std::to_string(i), "guess", "10.0." + std::to_string(i)).empty());
    // The clock has stood still during the loop, so the wait is still running and a refusal shows
    // that the entry was not dropped.
    EXPECT_TRUE(store.login("bob", "right", first).empty()) << "the waiting address is kept";
    // At exactly the free count the wait is the first step of 1000 ms; after it the same login
    // succeeds, so it was the wait that refused it.
    advance(AccountStore::failureDelay(AccountStore::freeAddressFailures, AccountStore::freeAddressFailures));
    EXPECT_FALSE(store.login("bob", "right", first).empty());
}

TEST_F(AccountStoreTest, FullFailureTablesKeepTheAddressANameLoggedInFrom)
{
    AccountStore store(file, 1, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    // This success ties the owner's address to the name. It has to come before the guesses, as the
    // last check rests on the store still knowing it.
    ASSERT_FALSE(store.login("ada", "right", owner).empty());
    // Three guesses from three addresses make the name wait, while no address and no pair has
    // failed more than once.
    for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
        EXPECT_TRUE(store.login("ada", "guess", "127.0.1." + std::to_string(i)).empty());
    // As many more pairs as a table holds, each failing once and so never made to wait.
    for (std::size_t i = 0; i < AccountStore::maxTrackedFailures; ++i)
        EXPECT_TRUE(store.login("f" + std::to_string(i), "guess", "10.0." + std::to_string(i)).empty());
    // This guess comes from an address that has not failed yet and uses up the check such
    // addresses share, so the owner's login next cannot be owed to it.
    EXPECT_TRUE(store.login("ada", "guess", "127.0.2.1").empty()) << "takes the name's turn";
    EXPECT_FALSE(store.login("ada", "right", owner).empty())
        << "the owner's address is still checked without a turn";
}

TEST_F(AccountStoreTest, FailureTablesFullOfWaitsForgetTheFirstRatherThanGrow)
{
    AccountStore store(file, 1, clock);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    const std::string first = "0.0.0.1";
    for (unsigned i = 0; i < AccountStore::freeFailures; ++i)
        EXPECT_TRUE(store.login("ada", "guess", first).empty());
    // Shows that the pair does wait before the tables fill; without it the success at the end
    // would prove nothing.
    EXPECT_TRUE(store.login("ada", "right", first).empty());
    // As many more pairs that wait, each of an address and a name of its own.
    for (std::size_t i = 0; i < AccountStore::maxTrackedFailures; ++i)
        for (unsigned j = 0; j < AccountStore::freeFailures; ++j)
            EXPECT_TRUE(store.login("n" + std::to_string(i), "guess", "10.0." + std::to_string(i)).empty());
    // The clock has not moved, so the wait cannot have run out: the login is heard because newer
    // entries took the place of this one.
    EXPECT_FALSE(store.login("ada", "right", first).empty()) << "the first pair and name were forgotten";
}

TEST_F(AccountStoreTest, LogoutAndRegistrationThatCannotBeSavedChangeNothing)
{
    AccountStore store(file, fastIterations);
    ASSERT_EQ(store.registerUser("ada@example.org", "ada", "right", owner), 0u);
    const std::string token = store.login("ada", "right", owner);
    ASSERT_FALSE(token.empty());

    // Comes after the login, which has to write the file, and leaves a folder at its path that a
    // new file cannot replace.
    blockWrites();
    // The session may be dropped from memory only once the file has been written; otherwise it
    // would end now and come back at the next start.
    EXPECT_THROW(store.logout(token), std::runtime_error);
    EXPECT_TRUE(store.isSessionValid(token)) << "memory keeps what the file keeps";
    EXPECT_THROW(store.registerUser("bob@example.org", "bob", "right", owner), std::runtime_error);

    allowWrites();
    // The same token again: it can be ended now because the failed attempt left its session in
    // place.
    store.logout(token);
    // Reads the file itself instead of asking the store, whose memory could differ from what was
    // written.
    const auto root = Poco::JSON::Parser().parse(fileText()).extract<Poco::JSON::Object::Ptr>();
    // One account, not two: had the failed registration of bob stayed in memory, this write would
    // have carried it into the file.
    EXPECT_EQ(root->getArray("accounts")->size(), 1u);
    EXPECT_EQ(root->getArray("sessions")->size(), 0u) << "the logout is written once the file can be";
}

TEST(AccountStoreEmailTest, Validity)
{
    // The rows after the first two break one rule apiece, such as an empty part, a domain without
    // an inner dot, a second "@", a space or a trailing line break.
    const struct
    {
        const char* email;
        bool valid;
    } cases[] = {{"ada@example.org", true},
                 {"a.b+c@mail.example.co", true},
                 {"", false},
                 {"ada", false},
                 {"@example.org", false},
                 {"ada@", false},
                 {"ada@example", false},
                 {"ada@.org", false},
                 {"ada@example.", false},
                 {"ada@exa..org", false},
                 {"a da@example.org", false},
                 {"ada@@example.org", false},
                 {"a@b@example.org", false},
                 {"ada@example.org\n", false}};
    for (const auto& c : cases)
        EXPECT_EQ(AccountStore::isValidEmail(c.email), c.valid) << '"' << c.email << '"';
    // 250 letters and the 12 characters of the domain make 262. The form is right, so the address
    // is refused for its length.
    EXPECT_FALSE(AccountStore::isValidEmail(std::string(250, 'a') + "@example.org"));
}

} // namespace
