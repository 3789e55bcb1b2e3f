#include "platform/server/testing/ServerProcess.h"
#include "zu/FolderEntries.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace corvane::server
{
namespace
{

namespace fs = std::filesystem;

// A server whose stream file goes in the temporary folder (TMPDIR) of the case's own.
class CrashWhole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(temporary);
        fs::create_directories(root / "bundle" / "a");
        // Enough that the stream file is written in pieces.
        std::ofstream(root / "bundle" / "a" / "b.txt") << std::string(300000, 'x');
        std::ofstream(root / "bundle" / "c.bin") << "bytes";
    }

    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<testing::ServerProcess> start(testing::ServerSurroundings surroundings = {})
    {
        surroundings.temporaryFolder = temporary.string();
        return std::make_unique<testing::ServerProcess>(
            root.string(),
            std::vector<std::string>{"--https-port=0", "--bundle=" + (root / "bundle").string(),
                                     "--accounts=" + (root / "accounts.json").string(),
                                     "--certificate=" + std::string(CORVANE_CERT_DIR "/server.pem"),
                                     "--private-key=" + std::string(CORVANE_CERT_DIR "/server.key")},
            surroundings);
    }

    std::set<std::string> leftInTemporary() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary))
            names.insert(entry.path().filename().string());
        return names;
    }

    const fs::path root = zutest::scratchFolder();
    const fs::path temporary = root / "tmp";
};

// A closed terminal ends the server as Ctrl-C and kill do: it stops by itself and removes what it
// kept in the temporary folder.
TEST_F(CrashWhole, EachSignalThatEndsTheServerLeavesItsTemporaryFolderEmpty)
{
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        const auto server = start();
        EXPECT_TRUE(server->endBy(signal)) << "the server ended by itself, with status 0";
        EXPECT_EQ(leftInTemporary(), std::set<std::string>());
    }
}

// As a daemon (Poco's --daemon, whose first process forks the one that serves), the server keeps the
// end signals blocked: told to end during its start-up or once it listens, it stops as in the
// foreground, and leaves nothing in the temporary folder.
TEST_F(CrashWhole, AsADaemonTheServerStopsByItselfOnSIGTERMAtAnyMoment)
{
    for (const bool listening : {false, true})
    {
        SCOPED_TRACE(listening ? "once it listens" : "during its start-up");
        testing::ServerSurroundings surroundings;
        surroundings.daemon = true;
        surroundings.duringStartUp = !listening;
        const auto server = start(surroundings);
        EXPECT_TRUE(server->endBy(SIGTERM)) << "the server ended by itself, with status 0";
        EXPECT_EQ(leftInTemporary(), std::set<std::string>());
    }
}

// A server killed outright keeps nothing in the temporary folder once it is up; what a server
// killed while it wrote its stream file left is removed by the next start, and nothing else.
TEST_F(CrashWhole, AKilledServerLeavesNothingOnceTheNextHasStartedAndStopped)
{
    start()->endBy(SIGKILL);
    EXPECT_EQ(leftInTemporary(), std::set<std::string>());
    const std::string gone = std::to_string(zutest::endedProcess());
    const std::string killedWhileWriting = ".corvane_server." + gone + ".1.scratch";
    fs::create_directories(temporary / killedWhileWriting / "deeper");
    std::ofstream(temporary / killedWhileWriting / (".stream.bin." + gone + ".1.part")) << "half a stream";
    std::ofstream(temporary / killedWhileWriting / "deeper" / "file") << "x";
    std::ofstream(temporary / (killedWhileWriting + zu::workingLockEnd)) << "";
    // A running server's (its lock held), a folder named so without its lock file, and names that
    // are no server's.
    auto running =
        std::make_unique<zu::ScratchFolder>(zu::DataFolder::openFolder(temporary.string()), "corvane_server");
    ASSERT_TRUE(*running);
    const std::string runningName = fs::path(running->path()).parent_path().filename().string();
    const std::set<std::string> kept = {runningName,
                                        ".corvane_server." + gone + ".2.scratch",
                                        ".corvane_server." + gone + ".scratch",
                                        ".corvane_server.x" + gone + ".1.scratch",
                                        "corvane_server." + gone + ".1.scratch",
                                        ".corvane_server." + gone + ".1.scratched"};
    for (const std::string& name : kept)
        fs::create_directories(temporary / name);
    std::ofstream(temporary / ("corvane_server." + gone + ".1.scratch") / "mine") << "a user's";
    std::ofstream(temporary / "notes.txt") << "a user's";

    const auto next = start();
    EXPECT_TRUE(next->stop());

    std::set<std::string> expected = kept;
    expected.insert("notes.txt");
    expected.insert(runningName + zu::workingLockEnd);
    EXPECT_EQ(leftInTemporary(), expected);
    EXPECT_TRUE(fs::exists(temporary / ("corvane_server." + gone + ".1.scratch") / "mine"));
    running.reset();
    for (const std::string& name : kept)
        fs::remove_all(temporary / name);
    fs::remove(temporary / "notes.txt");

    start()->endBy(SIGKILL);
    EXPECT_TRUE(start()->stop());
    EXPECT_EQ(leftInTemporary(), std::set<std::string>());
}

} // namespace
} // namespace corvane::server
