#include "zu/ConfinedOpen.h"
#include "zu/FileLock.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A folder of a user's home, which other processes share: a client in a container or sandbox beside
// the desktop (another pid namespace), a second client, the user's own files.
class UserHomes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        data = zu::DataFolder::openFolder(folder.string());
    }

    // The names of the folder, sorted; a folder's with "/".
    std::vector<std::string> names() const { return zutest::namesIn(folder); }
    std::string shown(const std::string& name) const { return folder.string() + "/" + name; }

    std::vector<std::string> sweep() const
    {
        std::vector<std::string> removed =
            zu::removeLeftoverWrites(data, [](const std::string&, zu::EntryKind) { return true; });
        for (const std::string& path : zu::removeLeftoverScratchFolders(data, "scratch"))
            removed.push_back(path);
        std::sort(removed.begin(), removed.end());
        return removed;
    }

    fs::path folder;
    zu::DataFolder data;
};

// A writer in the middle of its writes (a session written whole, a file replaced, a scratch folder)
// in another process, in this pid namespace and in one of its own: a sweep meanwhile removes none
// of it, however unknown its id is here, and the writer then finishes every write. What a writer
// that ended before its commits left is removed, each named.
TEST_F(UserHomes, WhatALiveWriterMakesIsKeptWhereverItRunsAndWhatAnEndedOneLeftGoes)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no locks";
    using Ids = zutest::HeldProcess::Ids;
    for (const Ids ids : {Ids::THIS_NAMESPACE, Ids::OWN_PID_NAMESPACE})
    {
        const bool own = ids == Ids::OWN_PID_NAMESPACE;
        SCOPED_TRACE(own ? "a pid namespace of its own" : "this pid namespace");
        std::unique_ptr<zu::FolderWrite> session;
        std::unique_ptr<zu::ConfinedWrite> notes;
        std::unique_ptr<zu::ScratchFolder> scratch;
        const auto begin = [&]
        {
            session = std::make_unique<zu::FolderWrite>(data, "session");
            zu::writeWhole(session->folder(), "a.json", "a");
            notes = std::make_unique<zu::ConfinedWrite>(data, "notes.txt", zu::ConfinedWrite::REPLACE);
            notes->write("notes");
            scratch = std::make_unique<zu::ScratchFolder>(data, "scratch");
        };
        const auto commit = [&]
        {
            const zu::FileWritten committed = session->commit("session");
            const std::string said = committed.error + "|" + (notes->commit() ? "" : notes->error()) + "|" +
                                     (fs::exists(scratch->path()) ? "" : "scratch gone");
            scratch.reset();
            return said;
        };
        zutest::HeldProcess writer(ids, begin, commit);
        zutest::HeldProcess ended(ids, begin, [] { return std::string(); });
        if (own && !writer.unavailable().empty())
            GTEST_SKIP() << writer.unavailable();
        ASSERT_EQ(writer.unavailable(), "");
        ASSERT_EQ(ended.unavailable(), "");
        // In a namespace of its own, the ids in these names are of processes that have ended here.
        const std::vector<std::string> working = names();
        ASSERT_EQ(working.size(), 10u)
            << "of each writer a session and a scratch folder with their lock files, a file";

        EXPECT_EQ(sweep(), std::vector<std::string>());
        EXPECT_EQ(names(), working);
        EXPECT_EQ(writer.finish(), "||");
        EXPECT_EQ(ended.finish(), "");
        std::vector<std::string> left;
        for (const std::string& name : names())
            // A folder's lock file goes with the folder.
            if (working.end() != std::find(working.begin(), working.end(), name) &&
                fs::path(name).extension() != zu::workingLockEnd)
                left.push_back(shown(name.back() == '/' ? name.substr(0, name.size() - 1) : name));
        ASSERT_EQ(left.size(), 3u) << "an ended writer's session, file and scratch folder";
        EXPECT_EQ(sweep(), left);
        EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "session/"}));
        EXPECT_EQ(zutest::readBytes(folder / "session" / "a.json"), "a");
        EXPECT_EQ(zutest::readBytes(folder / "notes.txt"), "notes");
        fs::remove_all(folder / "session");
        fs::remove(folder / "notes.txt");
    }
}

// A sweep of this process's own folder while it writes there removes nothing of its writes.
TEST_F(UserHomes, ASweepDuringThisProcesssWritesBreaksNone)
{
    zu::FolderWrite session(data, "session");
    ASSERT_TRUE(zu::writeWhole(session.folder(), "a.json", "a"));
    zu::ConfinedWrite notes(data, "notes.txt", zu::ConfinedWrite::REPLACE);
    ASSERT_TRUE(notes.write("notes"));
    const zu::ScratchFolder scratch(data, "scratch");
    ASSERT_TRUE(scratch);
    EXPECT_EQ(sweep(), std::vector<std::string>());
    EXPECT_TRUE(session.commit("session"));
    EXPECT_TRUE(notes.commit()) << notes.error();
    EXPECT_TRUE(fs::exists(scratch.path()));
    EXPECT_EQ(zutest::readBytes(folder / "session" / "a.json"), "a");
}

// A process sweeping the folder over and over while this one writes there, each write made anew:
// every write is whole, whichever of the two reaches a new name first.
TEST_F(UserHomes, WritesGoOnWhileAnotherProcessSweeps)
{
    // Sweeps until told to stop.
    zutest::ChildProcess sweeper(
        [this](const zutest::ParentEnds& parent)
        {
            fcntl(parent.fromParent, F_SETFL, O_NONBLOCK);
            char byte;
            while (::read(parent.fromParent, &byte, 1) < 0 && errno == EAGAIN)
                sweep();
            return 0;
        });
    ASSERT_GT(sweeper.pid(), 0) << sweeper.end().why;
    int failed = 0;
    for (int round = 0; round < 50; ++round)
    {
        const std::string text = std::to_string(round);
        failed += !zu::writeWhole(data, "notes.txt", text);
        zu::FolderWrite session(data, "session");
        failed += !zu::writeWhole(session.folder(), "a.json", text);
        failed += !session.commit("session." + text);
        failed += zutest::readBytes(folder / "notes.txt") != text;
        failed += zutest::readBytes(folder / ("session." + text) / "a.json") != text;
    }
    sweeper.tell("stop");
    const zutest::ChildEnd& end = sweeper.end();
    EXPECT_TRUE(end.exitedWith(0)) << "the sweeping process " << end.why;
    EXPECT_EQ(failed, 0);
}

// Names the user made that look like a writer's are none: a folder without its lock file (empty or
// not), a file or folder whose id no process can have, a link, a second name of a file kept
// elsewhere, a FIFO, a lock file that is no file. Only what an ended writer left goes.
TEST_F(UserHomes, WhatAUserNamedLikeALeftoverIsKept)
{
    const std::string gone = std::to_string(zutest::endedProcess());
    const fs::path outside = folder.parent_path() / (folder.filename().string() + ".kept.txt");
    zutest::writeBytes(outside, "the user's");
    zutest::writeBytes(folder / (".mine." + gone + ".1.part") / "notes.txt", "the user's");
    fs::create_directories(folder / (".mine." + gone + ".2.part"));
    fs::create_directories(folder / (".mine." + gone + ".3.part"));
    fs::create_directories(folder / (".mine." + gone + ".3.part" + zu::workingLockEnd));
    fs::create_directories(folder / (".mine." + gone + ".4.part"));
    fs::create_symlink(outside, folder / (".mine." + gone + ".4.part" + zu::workingLockEnd));
    zutest::writeBytes(folder / (".mine.20261217.5.part") / "notes.txt", "the user's");
    zutest::writeBytes(folder / (".mine.20261217.5.part" + std::string(zu::workingLockEnd)), "");
    zutest::writeBytes(folder / ".notes.20261217.1.part", "the user's");
    fs::create_symlink(outside, folder / (".notes." + gone + ".1.part"));
    fs::create_hard_link(outside, folder / (".notes." + gone + ".2.part"));
    ASSERT_EQ(mkfifo((folder / (".notes." + gone + ".3.part")).c_str(), 0600), 0);
    zutest::writeBytes(folder / (".scratch." + gone + ".1.scratch") / "mine", "the user's");
    const std::vector<std::string> users = names();
    zutest::ChildProcess writer(
        [this](const zutest::ParentEnds&) -> int
        {
            // An ended writer (no destructor runs): what it made stays as it was when it ended.
            zu::ConfinedWrite unfinished(data, "notes", zu::ConfinedWrite::REPLACE);
            _exit(unfinished.write("half") ? 0 : 1);
        });
    ASSERT_TRUE(writer.end().exitedWith(0)) << "the writer " << writer.end().why;
    std::vector<std::string> left;
    for (const std::string& name : names())
        if (std::find(users.begin(), users.end(), name) == users.end())
            left.push_back(shown(name));
    ASSERT_EQ(left.size(), 1u);

    // Where the file system keeps no locks, no writer can be proved ended: its file stays too.
    const bool kept = zutest::locksKept(folder);
    EXPECT_EQ(sweep(), kept ? left : std::vector<std::string>{});
    if (kept)
    {
        EXPECT_EQ(names(), users);
    }
    EXPECT_EQ(zutest::readBytes(outside), "the user's");
    EXPECT_EQ(zutest::readBytes(folder / (".mine." + gone + ".1.part") / "notes.txt"), "the user's");
    fs::remove(outside);
}

// Holders of a lock file whose name is a second name of a file kept elsewhere: the first to hold it
// alone puts a fresh lock file at the name, the file elsewhere neither written nor emptied, and of
// several that start at once exactly one holds the lock. One that comes after a holder whose file
// has come to have a second name meanwhile is refused too.
TEST_F(UserHomes, ASecondNameAtALockFilesNameLetsOneHolderIn)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << "the file system of " << folder << " keeps no locks";
    const fs::path outside = folder.parent_path() / (folder.filename().string() + ".kept.txt");
    zutest::writeBytes(outside, "the user's");
    fs::create_hard_link(outside, folder / "held.lock");

    constexpr int starts = 6;
    const zu::LockWait noWait{std::chrono::milliseconds(0), {}, {}, {}};
    // Each tries once told to start, and holds what it got until told to let go, so that every
    // start has tried while the first holder holds.
    std::vector<std::unique_ptr<zutest::ChildProcess>> children;
    for (int i = 0; i < starts; ++i)
    {
        children.push_back(std::make_unique<zutest::ChildProcess>(
            [&](const zutest::ParentEnds& parent) -> int
            {
                parent.nextLine();
                const zu::LockFile lock(data, "held.lock", zu::LockKind::EXCLUSIVE, noWait);
                parent.say(lock ? "H\n" : lock.state().outcome == zu::LockTry::BUSY ? "B\n" : "F\n");
                parent.nextLine();
                // Ends holding it: the lock file stays as a holder's that ended.
                _exit(0);
            }));
        ASSERT_GT(children.back()->pid(), 0) << children.back()->end().why;
    }
    for (const auto& child : children)
        child->tell("start");
    std::string outcomes;
    for (const auto& child : children)
    {
        const std::string outcome = child->nextLine();
        outcomes += outcome.empty() ? "(ended: " + child->end().why + ")" : outcome;
    }
    for (const auto& child : children)
        child->tell("let go");
    for (const auto& child : children)
        EXPECT_TRUE(child->end().exitedWith(0)) << "a starter " << child->end().why;
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, "BBBBBH");
    EXPECT_EQ(zutest::readBytes(outside), "the user's");
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    EXPECT_EQ(fs::hard_link_count(folder / "held.lock"), 1u);

    const zu::LockFile holder(data, "held.lock", zu::LockKind::EXCLUSIVE, {});
    ASSERT_TRUE(holder);
    fs::create_hard_link(folder / "held.lock", folder / "second.name");
    const zu::LockFile next(data, "held.lock", zu::LockKind::EXCLUSIVE, noWait);
    EXPECT_EQ(next.state().outcome, zu::LockTry::BUSY);
    EXPECT_EQ(fs::hard_link_count(folder / "second.name"), 2u);
    fs::remove(outside);
}

} // namespace
