/*
 * Checks how servlo::Services treats the connection itself: unusable addresses, unusable
 * certificate bundles, certificates it must refuse, and a server that stays silent. Each case has
 * its own client and calls initialize with the bundle it wants to try before making requests.
 * Failures are expected as NetworkError, whatever their cause, so some cases also look at the
 * status text or the program's log to tell the causes apart.
 */
#include "platform/servlo/Services.h"
#include "platform/servlo/test/LocalServer.h"
#include "zu/testing/LogCapture.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace
{

using servlo::testing::certificateFile;
using servlo::testing::LocalServer;
using servlo::testing::ScratchDir;

using namespace std::chrono_literals;

// Passes a single address, so a failure cannot be hidden by going on to another one.
servlo::Status handshake(servlo::Services& services, const std::string& url)
{
    std::string serverVersion;
    std::string message;
    std::vector<std::string> syncUrls;
    return services.handshake({url}, "windows_cl", "corva20", "2.0.0", "", "en_US", serverVersion, message,
                              syncUrls);
}

class ServicesTransportTest : public ::testing::Test
{
protected:
    // Called by each case instead of from SetUp because the bundle is what varies. It may be
    // called again on the same client, and later requests then go by the newer bundle.
    bool initialize(const std::string& bundle)
    {
        return services.initialize(scratch.path("data"), scratch.path("logs"), bundle, {});
    }

    ScratchDir scratch;
    // Half a second each, which the silent-server case relies on to finish well inside its
    // five-second limit.
    servlo::Services services{servlo::Timeouts{500ms, 500ms}};
};

TEST_F(ServicesTransportTest, UnreachableOrUnsuitableAddressesAreNetworkErrors)
{
    ASSERT_TRUE(initialize(certificateFile("ca.pem")));
    // Besides an address where nothing listens, these are a plain http scheme, text that is no
    // URL, and an https URL without a host.
    for (const std::string& url :
         {servlo::testing::unusedClientUrl(), std::string("http://127.0.0.1:1/client"),
          std::string("not a url"), std::string("https:///client")})
        EXPECT_EQ(handshake(services, url).code, servlo::NetworkError) << url;

    std::string serverVersion;
    std::string message;
    std::vector<std::string> syncUrls;
    // With no address to try, the result must still be an error and not a good status.
    EXPECT_EQ(
        services
            .handshake({}, "windows_cl", "corva20", "2.0.0", "", "en_US", serverVersion, message, syncUrls)
            .code,
        servlo::NetworkError);
}

// The program's log is told once why the bundle cannot be used, naming it; every request fails.
TEST_F(ServicesTransportTest, WithoutAUsableBundleEveryRequestFails)
{
    // This server is running and reachable, so the failures below come from the bundle alone.
    const LocalServer server;
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // initialize reads the file.
    std::ofstream(scratch.path("garbage.pem")) << "not a certificate\n";
    std::ofstream(scratch.path("empty.pem"));
    const struct
    {
        std::string bundle;
        std::string told;
    } cases[] = {
        {"", "servlo: No certificate bundle was given"},
        {scratch.path("missing.pem"), scratch.path("missing.pem") + ": it does not exist"},
        {scratch.path(), scratch.path() + ": not a regular file"},
        {scratch.path("garbage.pem"), scratch.path("garbage.pem") + ": it holds no certificate in PEM form"},
        {scratch.path("empty.pem"), scratch.path("empty.pem") + ": it holds no certificate in PEM form"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bundle);
        // A new capture for each row, so the count starts at zero. It spans initialize and both
        // requests, which shows that the requests add no lines of their own.
        LogCapture programLog;
        EXPECT_FALSE(initialize(c.bundle));
        EXPECT_EQ(handshake(services, server.clientUrl()).code, servlo::NetworkError);
        EXPECT_EQ(services.login(servlo::Credentials("a", "b")).code, servlo::NetworkError);
        // Fatal on failure, because the next line reads the first entry.
        ASSERT_EQ(programLog.lines.size(), 1u);
        EXPECT_EQ(programLog.countContaining(c.told), 1u) << programLog.lines[0];
    }
}

TEST_F(ServicesTransportTest, CertificatesFromAnotherAuthorityOrForAnotherHostAreRefused)
{
    ASSERT_TRUE(initialize(certificateFile("ca.pem")));
    const LocalServer foreign("test/foreign");
    const LocalServer misnamed("test/misnamed");
    const servlo::Status refused = handshake(services, foreign.clientUrl());
    EXPECT_EQ(refused.code, servlo::NetworkError);
    // The text has to mention the certificate, which sets this refusal apart from a server that
    // cannot be reached.
    EXPECT_NE(refused.toString().find("certificate"), std::string::npos) << refused.toString();
    EXPECT_EQ(handshake(services, foreign.clientUrl("localhost")).code, servlo::NetworkError);
    EXPECT_EQ(handshake(services, misnamed.clientUrl()).code, servlo::NetworkError);
    EXPECT_EQ(handshake(services, misnamed.clientUrl("localhost")).code, servlo::NetworkError);

    // The same client trusts the foreign server once its authority is in the bundle.
    std::ofstream(scratch.path("both.pem")) << std::ifstream(certificateFile("ca.pem")).rdbuf()
                                            << std::ifstream(certificateFile("test/foreign-ca.pem")).rdbuf();
    // The joined file holds both authorities one after the other, and this second call puts it in
    // place of the first bundle.
    ASSERT_TRUE(initialize(scratch.path("both.pem")));
    EXPECT_TRUE(handshake(services, foreign.clientUrl()).good());
    // Accepting one more authority does not make the misnamed server acceptable.
    EXPECT_EQ(handshake(services, misnamed.clientUrl()).code, servlo::NetworkError);
}

TEST_F(ServicesTransportTest, TheBundleIsReadOnceAtInitialisation)
{
    const LocalServer server;
    // Works on a copy, since the file is deleted below and other cases need the original.
    std::filesystem::copy_file(certificateFile("ca.pem"), scratch.path("bundle.pem"));
    ASSERT_TRUE(initialize(scratch.path("bundle.pem")));
    // Removed before the first request, so the handshake can only succeed with certificates
    // already in memory.
    std::filesystem::remove(scratch.path("bundle.pem"));
    EXPECT_TRUE(handshake(services, server.clientUrl()).good());
}

TEST_F(ServicesTransportTest, ASilentServerTimesOutWhileOtherCallsGoOn)
{
    ASSERT_TRUE(initialize(certificateFile("ca.pem")));
    // Accepts connections into its backlog but never answers.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    // Port 0 above lets the system choose a free port, so the real number has to be asked for.
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.address().port()) + "/client";

    const auto start = std::chrono::steady_clock::now();
    // The async policy forces a real thread; a deferred task would not start until get. The lambda
    // borrows services and url, which is sound because the future is destroyed before them and its
    // destructor waits for the task, even when an assertion leaves early.
    auto request = std::async(std::launch::async, [&] { return handshake(services, url); });
    // The library answers other threads while a request waits on the network.
    EXPECT_EQ(services.getStoredUserName(), "");
    // Checked before get, which would otherwise block for as long as the request hangs.
    ASSERT_EQ(request.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(request.get().code, servlo::NetworkError);
    // Ten times the configured timeout, leaving room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

} // namespace
