#include "platform/servlo/Services.h"
#include "platform/servlo/SessionFile.h"
#include "platform/servlo/test/LocalServer.h"
#include "zu/FileWrite.h"
#include "zu/testing/FifoWatchdog.h"
#include "zu/testing/LogCapture.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/PowerCut.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using servlo::testing::certificateFile;
using servlo::testing::LocalServer;
using servlo::testing::ScratchDir;
using namespace std::chrono_literals;

constexpr servlo::Timeouts tokenTimeouts{3000ms, 10000ms};

const std::string rememberedToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string rememberedLogin = R"({"user":"ada","token":")" + rememberedToken + R"("})";

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A client's output folder ("data", which also takes the request log) as a start finds it.
class FileLayerLoginToken : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(data); }

    bool start(servlo::Services& services, const std::string& bundle = certificateFile("ca.pem"))
    {
        bool ready = false;
        const bool ended = zutest::endsWithoutHanging(
            [&] { ready = services.initialize(data.string(), data.string(), bundle, {}); },
            {data / "servlo-session.json", bundle});
        EXPECT_TRUE(ended) << "the start hung";
        return ready;
    }

    std::vector<std::string> requestLogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(fileText(data / "servlo.log"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    ScratchDir scratch;
    const fs::path data = scratch.path("data");
    const fs::path outside = scratch.path("elsewhere.json");
    // What the library tells the program's log.
    LogCapture programLog;
};

// A token file that is a FIFO, a link out of its folder, a second name of a file outside, a huge
// file or one without a login is set aside with one line in the request log, and the start goes on
// as if no login were remembered; the file outside is never read nor changed.
TEST_F(FileLayerLoginToken, ABadTokenFileIsSetAsideAndTheStartGoesOn)
{
    const struct
    {
        const char* name;
        std::function<void(const fs::path& file)> plant;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "not a regular file"},
        {"a link out of its folder",
         [this](const fs::path& file)
         {
             std::ofstream(outside) << rememberedLogin;
             fs::create_symlink(outside, file);
         },
         "a link leads outside"},
        {"a second name of a file outside",
         [this](const fs::path& file)
         {
             std::ofstream(outside) << rememberedLogin;
             fs::create_hard_link(outside, file);
         },
         "may not be a link or have a second name"},
        {"a huge file",
         [](const fs::path& file)
         {
             std::ofstream(file) << rememberedLogin;
             fs::resize_file(file, 64 << 20);
         },
         "larger than"},
        {"a file without a login", [](const fs::path& file) { std::ofstream(file) << R"({"user":"ada"})"; },
         "it holds no login"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::create_directories(data);
        const fs::path file = data / "servlo-session.json";
        c.plant(file);
        const fs::file_type kind = fs::symlink_status(file).type();

        servlo::Services services(tokenTimeouts);
        EXPECT_TRUE(start(services));
        EXPECT_EQ(services.getStoredUserName(), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(fs::symlink_status(data / "servlo-session.json.broken").type(), kind) << "kept, as it was";
        const std::vector<std::string> lines = requestLogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Skipped the remembered login servlo-session.json: "), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("kept as servlo-session.json.broken"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find(rememberedToken), std::string::npos) << "the token is never logged";
        EXPECT_TRUE(programLog.lines.empty());
        if (fs::exists(outside))
        {
            EXPECT_EQ(fileText(outside), rememberedLogin);
        }
        fs::remove(outside);
    }
}

// A certificate bundle that is a FIFO leaves every request failing, never the start hanging.
TEST_F(FileLayerLoginToken, ABundleThatIsAFifoFailsTheStartWithoutHanging)
{
    ASSERT_EQ(::mkfifo((data / "bundle.pem").c_str(), 0600), 0);
    servlo::Services services(tokenTimeouts);
    EXPECT_FALSE(start(services, (data / "bundle.pem").string()));
    EXPECT_EQ(services.login(servlo::Credentials("ada", "pw")).code, servlo::NetworkError);
}

// A request log that cannot be added to is told in the program's log once, with the lines that
// must be heard; the requests go on.
TEST_F(FileLayerLoginToken, ARequestLogThatCannotBeWrittenIsTold)
{
    fs::create_directories(data / "servlo.log");
    ASSERT_EQ(::mkfifo((data / "servlo-session.json").c_str(), 0600), 0);
    servlo::Services services(tokenTimeouts);
    EXPECT_TRUE(start(services));
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(services.login(servlo::Credentials("ada", "pw")).code, servlo::NetworkError);

    ASSERT_EQ(programLog.lines.size(), 2u);
    EXPECT_NE(programLog.lines[0].find("Cannot write " + (data / "servlo.log").string()), std::string::npos)
        << programLog.lines[0];
    EXPECT_NE(programLog.lines[1].find("Skipped the remembered login servlo-session.json"), std::string::npos)
        << programLog.lines[1];
}

// A login writes its token file whole, user-only, beside whatever stands at the names a careless
// writer would pick: a link planted there is never written through.
TEST_F(FileLayerLoginToken, ALinkAtTheTemporaryNameIsNeverWrittenThrough)
{
    const LocalServer server;
    std::ofstream(outside) << "untouched";
    fs::create_symlink(outside, data / "servlo-session.json.tmp");
    ASSERT_EQ(::mkfifo((data / "servlo-session.json").c_str(), 0600), 0);

    servlo::Services services(tokenTimeouts);
    ASSERT_TRUE(start(services));
    std::string serverVersion;
    std::string message;
    std::vector<std::string> syncUrls;
    ASSERT_TRUE(services
                    .handshake({server.clientUrl()}, "windows_cl", "corva20", "2.0.0", "", "en_US",
                               serverVersion, message, syncUrls)
                    .good());
    ASSERT_TRUE(services.registerUser("ada@example.org", servlo::Credentials("ada", "Secret pass 1")).good());
    ASSERT_TRUE(services.login(servlo::Credentials("ada", "Secret pass 1")).good());

    EXPECT_EQ(fileText(outside), "untouched");
    EXPECT_TRUE(fs::is_symlink(data / "servlo-session.json.tmp"));
    const fs::path file = data / "servlo-session.json";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    servlo::Services nextRun(tokenTimeouts);
    ASSERT_TRUE(start(nextRun));
    EXPECT_EQ(nextRun.getStoredUserName(), "ada") << "the login set aside before is remembered anew";
}

// What writers of the token file that ended before their commit left beside it (each may hold a
// live token) is gone after the library's next start; a running writer's, the user's files and a
// file at the fixed name older versions wrote first (which nothing proves a writer's) stay.
class CrashWholeLoginToken : public FileLayerLoginToken
{
};

TEST_F(CrashWholeLoginToken, TheTokensLeftoversAreGoneAfterTheNextStart)
{
    const std::string gone = std::to_string(zutest::endedProcess());
    const std::vector<std::string> leftovers = {".servlo-session.json." + gone + ".1.part",
                                                ".servlo-session.json." + gone + ".12.part"};
    const std::vector<std::string> kept = {"servlo-session.json.tmp",
                                           ".servlo-session.json.part",
                                           ".servlo-session.json.x" + gone + ".1.part",
                                           "servlo-session.json.tmp.bak",
                                           "servlo-session.json.txt",
                                           "notes.tmp"};
    for (const std::string& name : leftovers)
        std::ofstream(data / name) << rememberedLogin;
    for (const std::string& name : kept)
        std::ofstream(data / name) << "a user's " << name;
    std::ofstream(data / "servlo-session.json") << rememberedLogin;

    const zu::DataFolder folder = zu::DataFolder::openFolder(data.string());
    zu::ConfinedWrite running(folder, "servlo-session.json", zu::ConfinedWrite::REPLACE, zu::Access::PRIVATE);
    ASSERT_TRUE(running.write(rememberedLogin));

    servlo::Services services(tokenTimeouts);
    const LogCapture log;
    EXPECT_TRUE(start(services));
    EXPECT_EQ(services.getStoredUserName(), "ada");
    for (const std::string& name : leftovers)
    {
        EXPECT_FALSE(fs::exists(fs::symlink_status(data / name))) << name;
        EXPECT_TRUE(log.containsPart("servlo: Removed " + (data / name).string() +
                                     ": left by a write of the login whose writer has ended"))
            << name;
    }
    for (const std::string& name : kept)
        EXPECT_EQ(fileText(data / name), "a user's " + name);
    EXPECT_EQ(fileText(data / "servlo-session.json"), rememberedLogin);
    EXPECT_TRUE(running.commit()) << running.error();
}

// A power cut at any point of a login's write of its token file leaves the login remembered before
// (or none) or the new one, never a file the next start sets aside; once the write has reported
// success, the new one.
TEST(PowerCut, ALoginWrittenReadsAsTheOldLoginOrTheNew)
{
    const std::string newToken = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
    const struct
    {
        const char* name;
        std::string before;
    } cases[] = {{"no login remembered", ""}, {"a login remembered", rememberedLogin}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path data = zutest::scratchFolder();
        if (!c.before.empty())
            zutest::writeBytes(data / servlo::detail::sessionFileName, c.before);
        const zutest::FileCallRecording recording = zutest::recordFileCalls(
            data, {},
            [&]
            {
                std::string reason;
                return servlo::detail::writeSessionFile(zu::DataFolder::openFolder(data.string()),
                                                        {"ada", newToken}, reason);
            });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
        ASSERT_TRUE(recording.succeeded()) << recording.run.why;
        const zutest::PowerCutReport report = zutest::checkPowerCuts(
            recording,
            [&](std::string& seen)
            {
                servlo::detail::RememberedLogin login;
                std::string note;
                const bool read =
                    servlo::detail::readSessionFile(zu::DataFolder::openFolder(data.string()), login, note);
                const std::string token = read ? login.token : "";
                seen = read ? login.userName + " " + token.substr(0, 8) + "..." : "no login " + note;
                if (!note.empty() || (read && login.userName != "ada"))
                    return zutest::ReadBack::NEITHER;
                const std::string old = c.before.empty() ? "" : rememberedToken;
                return token == old        ? zutest::ReadBack::OLD
                       : token == newToken ? zutest::ReadBack::NEW
                                           : zutest::ReadBack::NEITHER;
            });
        EXPECT_EQ(report.faults, "");
        EXPECT_GT(report.readOld, 0u);
        EXPECT_GT(report.readNew, 0u);
    }
}

// Where tracing is refused, the power-cut cases each skip with a line saying so.
TEST(TracingRefused, TheCasesThatTraceSkipSayingWhy)
{
    zutest::expectSkippedWhereTracingIsRefused("PowerCut*.*");
}

} // namespace
