#include "platform/server/testing/ServerProcess.h"
#include "zu/FolderEntries.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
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

    std::unique_ptr<testing::ServerProcess> start(testing::ServerSurroundings surroundings = {},
                                                  const std::string& bundle = "bundle")
    {
        surroundings.temporaryFolder = temporary.string();
        return std::make_unique<testing::ServerProcess>(
            root.string(),
            std::vector<std::string>{"--https-port=0", "--bundle=" + (root / bundle).string(),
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

// The end of a start, told at a random moment of its first second.
struct ToldDuringItsStart
{
    const char* name;
    bool daemon;
    int signal;
    // A daemon's: told to the daemon itself (as its pid file names it) rather than to the process
    // its user started, while that runs.
    bool toTheDaemon = false;
};

class CrashWholeStart : public CrashWhole
{
protected:
    void SetUp() override
    {
        CrashWhole::SetUp();
        // A start that outlasts the first second many times over: a file of zeros to read, hash and
        // compress whole, which takes no room on the disk.
        fs::create_directories(root / longStart);
        std::ofstream(root / longStart / "zeros.txt").close();
        fs::resize_file(root / longStart / "zeros.txt", std::uintmax_t(8) << 30);
    }

    // A moment of the first second from when the server hears its end signals (before, their
    // default action ends it): as many in each tenfold span from a tenth of a millisecond, where
    // the steps of a start lie closest together.
    std::chrono::duration<double> aMoment()
    {
        return std::chrono::duration<double>(
            std::pow(10.0, std::uniform_real_distribution<double>(-4, 0)(random)));
    }

    const std::string longStart = "long-start";
    const unsigned seed = std::random_device{}();
    std::mt19937 random{seed};
};

// Told to end at any moment of its start, the server ends by itself at once, with status 0, and
// leaves nothing: no process, its work folder in its TMPDIR gone, a daemon's pid file too. A daemon
// (Poco's --daemon) is told through the process its user started until the daemon serves, from before
// its fork on (which hands the signal on to the daemon, and ends once the daemon has), and directly
// once it serves; or directly at once. Each start either outlasts the first second or is over
// within it. The watchdog's time is a hang's: a server that hears only once it serves outlasts it.
TEST_F(CrashWholeStart, ToldToEndAtAnyMomentOfItsStartTheServerEndsAtOnceLeavingNothing)
{
    const ToldDuringItsStart ways[] = {
        {"in the foreground, SIGTERM", false, SIGTERM},
        {"in the foreground, SIGINT", false, SIGINT},
        {"as a daemon, SIGTERM", true, SIGTERM},
        {"as a daemon, SIGTERM to the daemon itself", true, SIGTERM, true},
    };
    constexpr int triesEach = 4;
    constexpr std::chrono::seconds hung(10);
    SCOPED_TRACE("moments drawn from seed " + std::to_string(seed));
    for (const ToldDuringItsStart& way : ways)
        for (int attempt = 0; attempt < triesEach; ++attempt)
        {
            const bool outlasting = attempt % 2 == 0;
            const auto moment = aMoment();
            SCOPED_TRACE(std::string(way.name) + (outlasting ? ", a long start" : ", a short start") +
                         ", at " + std::to_string(moment.count()) + " s");
            testing::ServerSurroundings surroundings;
            surroundings.daemon = way.daemon;
            surroundings.duringStartUp = true;
            const auto server = start(surroundings, outlasting ? longStart : "bundle");
            server->waitUntilItHears();
            std::this_thread::sleep_for(moment);
            EXPECT_TRUE(way.toTheDaemon ? server->endTheDaemonBy(way.signal, hung)
                                        : server->endBy(way.signal, hung))
                << server->howItEnded();
            EXPECT_EQ(leftInTemporary(), std::set<std::string>());
            EXPECT_FALSE(fs::exists(root / "server.pid"));
        }
}

// As a daemon, once it serves (its first process ended), the server stops by itself on SIGTERM and
// leaves nothing in the temporary folder.
TEST_F(CrashWhole, AsADaemonThatServesTheServerStopsByItselfOnSIGTERM)
{
    testing::ServerSurroundings surroundings;
    surroundings.daemon = true;
    const auto server = start(surroundings);
    EXPECT_TRUE(server->endBy(SIGTERM)) << server->howItEnded();
    EXPECT_EQ(leftInTemporary(), std::set<std::string>());
    EXPECT_FALSE(fs::exists(root / "server.pid"));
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
