/*
 * Runs servlo::Services against a LocalServer and judges the handshake, account and device-info
 * calls by their status codes and output arguments. The server lives as long as the suite, while
 * each case gets a fresh client and scratch directory, so accounts carry over between cases but
 * stored logins do not. SetUp initialises the client; a handshake must then succeed before account
 * or device requests can, because without one they answer NetworkError.
 */
#include "platform/servlo/Services.h"

#include "platform/servlo/test/LocalServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using servlo::testing::certificateFile;
using servlo::testing::LocalServer;
using servlo::testing::ScratchDir;

// Shared by the fixture's client and the second client in the logout case, so both run under the
// same limits.
constexpr servlo::Timeouts shortTimeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(10000)};

// One server for the suite; each case uses account names of its own.
class ServicesTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first case. Accounts registered by one case therefore
    // still exist in the next, and a reused name would be refused as taken.
    static void SetUpTestSuite() { server = new LocalServer; }
    static void TearDownTestSuite()
    {
        // Clearing the pointer keeps it from dangling; a repeated run of the suite assigns a new
        // server.
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the case's body, so the cases can rely on an
        // initialised client.
        ASSERT_TRUE(
            services.initialize(scratch.path("data"), scratch.path("logs"), certificateFile("ca.pem"), {}));
    }

    // Keeps only the status, for cases that don't look at the other answers. The client is a
    // parameter so that a second one can use it too, and the default version is one the server
    // accepts.
    servlo::Status handshake(servlo::Services& client, const std::string& version = "2.0.0")
    {
        std::string serverVersion;
        std::string message;
        std::vector<std::string> syncUrls;
        return client.handshake({server->clientUrl()}, "windows_cl", "corva20", version, "test device",
                                "en_US", serverVersion, message, syncUrls);
    }

    static LocalServer* server;
    // Declared before the client because members are destroyed in reverse order: the client goes
    // first, then the directory with its data and logs.
    ScratchDir scratch;
    servlo::Services services{shortTimeouts};
};

// The pointer is static since GoogleTest builds a new fixture object for each case, and the server
// has to outlive them.
LocalServer* ServicesTest::server = nullptr;

TEST_F(ServicesTest, HandshakeAnswersTheServersSyncAddress)
{
    std::string serverVersion;
    std::string message;
    // Starts with an entry so that the comparison below shows the list is replaced; appending
    // would leave two entries.
    std::vector<std::string> syncUrls{"stale"};
    const servlo::Status status =
        services.handshake({server->clientUrl("localhost")}, "windows_cl", "corva20", "2.0.0", "", "en_US",
                           serverVersion, message, syncUrls);
    ASSERT_TRUE(status.good()) << status.toString();
    EXPECT_EQ(syncUrls, std::vector<std::string>{server->syncUrl()});
    EXPECT_FALSE(serverVersion.empty());
}

TEST_F(ServicesTest, HandshakeChecksTheVersionAgainstTheMinimum)
{
    // The parts compare as numbers: "10.0.0" passes although as text it sorts before "2.0.0". A
    // missing part does not count against "2.0", and text without a number is treated as outdated,
    // not as a separate error.
    const struct
    {
        const char* version;
        std::uint32_t code;
    } cases[] = {{"2.0.0", 0},
                 {"2.0", 0},
                 {"2.1.0", 0},
                 {"10.0.0", 0},
                 {"1.9.9", servlo::OutdatedVersion},
                 {"1", servlo::OutdatedVersion},
                 {"", servlo::OutdatedVersion},
                 {"two", servlo::OutdatedVersion}};
    for (const auto& c : cases)
        EXPECT_EQ(handshake(services, c.version).code, c.code) << c.version;
}

TEST_F(ServicesTest, HandshakeGoesOnToTheNextAddressOnlyWhenOneIsUnreachable)
{
    std::string serverVersion;
    std::string message;
    std::vector<std::string> syncUrls;
    // Nothing answers at the first address, so a good status can only come from the second.
    const servlo::Status status =
        services.handshake({servlo::testing::unusedClientUrl(), server->clientUrl()}, "windows_cl", "corva20",
                           "2.0.0", "", "en_US", serverVersion, message, syncUrls);
    ASSERT_TRUE(status.good()) << status.toString();
    EXPECT_EQ(syncUrls.size(), 1u);
}

TEST_F(ServicesTest, RequestsBeforeAHandshakeAreNetworkErrors)
{
    std::string info;
    // After a handshake an unknown name gives InvalidCredentials, so NetworkError here shows that
    // the request failed before any password was checked.
    EXPECT_EQ(services.login(servlo::Credentials("nobody", "pw")).code, servlo::NetworkError);
    EXPECT_EQ(services.registerUser("a@b.org", servlo::Credentials("nobody", "pw")).code,
              servlo::NetworkError);
    EXPECT_EQ(services.getDeviceInfo("{}", info).code, servlo::NetworkError);
}

TEST_F(ServicesTest, AccountRequestsRememberTheLoginUntilLogout)
{
    const std::string password = "Correct horse 7";
    ASSERT_TRUE(handshake(services).good());
    ASSERT_TRUE(services.registerUser("ada@example.org", servlo::Credentials("ada", password)).good());
    // A wrong password and an unknown name give the same code, so the caller cannot tell which of
    // the two was wrong.
    EXPECT_EQ(services.login(servlo::Credentials("ada", "wrong")).code, servlo::InvalidCredentials);
    EXPECT_EQ(services.login(servlo::Credentials("nobody", password)).code, servlo::InvalidCredentials);
    // Neither registering nor a failed login stores a name; only the successful login below does.
    EXPECT_EQ(services.getStoredUserName(), "");

    const servlo::Status login = services.login(servlo::Credentials("ada", password));
    ASSERT_TRUE(login.good()) << login.toString();
    EXPECT_EQ(services.getStoredUserName(), "ada");

    // The remembered login is a token in a file only the user may read.
    const std::string sessionFile = scratch.path("data/servlo-session.json");
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(sessionFile.c_str(), &info), 0);
    // The mask drops the file-type bits, leaving 0600: read and write for the owner, nothing for
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A later run remembers it.
    servlo::Services nextRun(shortTimeouts);
    // Opens the same data folder as the first client, so the name it reports comes from the file
    // and is known before any handshake.
    ASSERT_TRUE(
        nextRun.initialize(scratch.path("data"), scratch.path("logs"), certificateFile("ca.pem"), {}));
    EXPECT_EQ(nextRun.getStoredUserName(), "ada");
    ASSERT_TRUE(handshake(nextRun).good());
    ASSERT_TRUE(nextRun.logout().good());
    EXPECT_EQ(nextRun.getStoredUserName(), "");
    EXPECT_FALSE(std::filesystem::exists(sessionFile));
    EXPECT_TRUE(nextRun.logout().good()) << "logging out twice is harmless";

    // Searches the scratch directory, which holds both data and logs, and then the server's own
    // account file.
    EXPECT_FALSE(servlo::testing::anyFileContains(scratch.path(), password));
    EXPECT_FALSE(servlo::testing::anyFileContains(server->accountsFile(), password));
    // Shows that the search above had a log file to look through.
    EXPECT_TRUE(std::filesystem::exists(scratch.path("logs/servlo.log")));
}

TEST_F(ServicesTest, RegistrationProblemsAreCombinedBits)
{
    ASSERT_TRUE(handshake(services).good());
    ASSERT_TRUE(services.registerUser("grace@example.org", servlo::Credentials("grace", "pw")).good());
    // Each row is meant to be refused, so "grace3" stays free and can be used repeatedly. Names
    // and addresses match whatever their case: "GRACE" collides with "grace". Two problems in one
    // request come back OR-ed together, as in the row with a bad address and a taken name.
    const struct
    {
        const char* email;
        const char* name;
        std::uint32_t code;
    } cases[] = {
        {"other@example.org", "grace", servlo::UserNameTaken},
        {"other@example.org", "GRACE", servlo::UserNameTaken},
        {"grace@example.org", "grace2", servlo::EmailTaken},
        {"not-an-address", "grace3", servlo::InvalidEmail},
        {"a@b", "grace3", servlo::InvalidEmail},
        {"two@@example.org", "grace3", servlo::InvalidEmail},
        {"not-an-address", "grace", servlo::UserNameTaken | servlo::InvalidEmail},
        {"Grace@Example.org", "grace", servlo::UserNameTaken | servlo::EmailTaken},
        {"x@example.org", "", servlo::ServerError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(services.registerUser(c.email, servlo::Credentials(c.name, "pw")).code, c.code)
            << c.email << " " << c.name;
}

TEST_F(ServicesTest, DeviceInfoComesBackWithTheServersKeys)
{
    ASSERT_TRUE(handshake(services).good());
    std::string answer;
    const servlo::Status status =
        services.getDeviceInfo(R"({"cpu/0/name":"Test CPU","memory/size":"16"})", answer);
    ASSERT_TRUE(status.good()) << status.toString();
    // Looks for the pair as literal text, so it also depends on the answer having no space after
    // the colon.
    EXPECT_NE(answer.find(R"("cpu/0/name":"Test CPU")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("device/id":)"), std::string::npos) << answer;

    // Even an empty object gets the identifier, so it does not depend on the keys sent.
    ASSERT_TRUE(services.getDeviceInfo("{}", answer).good());
    EXPECT_NE(answer.find("device/id"), std::string::npos);

    // A marker value: the failed call must leave the caller's string as it was.
    answer = "unchanged";
    EXPECT_EQ(services.getDeviceInfo("not json", answer).code, servlo::ServerError);
    EXPECT_EQ(answer, "unchanged");
}

} // namespace
