#include "zu/ConfinedOpen.h"
#include "zu/FileLock.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/LogCapture.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A folder of the case's own for lock files and what is done under them.
class FileLayerLockFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        data = zu::DataFolder::openFolder(folder.string());
    }

    std::vector<std::string> names() const { return zutest::namesIn(folder); }

    fs::path folder;
    zu::DataFolder data;
};

// The lock file stands at its name while it is held and goes with its last holder (a shared one
// leaves it to another that still holds it), unless it is kept. Where no lock is held nothing is
// held: a lock file the take made goes at once, and one that stood there before stays as found.
TEST_F(FileLayerLockFile, ALockFileLivesWhileItIsHeldUnlessKept)
{
    const bool kept = zutest::locksKept(folder);
    const struct
    {
        const char* what;
        zu::LockKind kind;
        zu::LockFileLife life;
        bool foundThere;
        bool staysAfter;
    } cases[] = {
        {"alone, while held", zu::LockKind::EXCLUSIVE, zu::LockFileLife::WHILE_HELD, false, false},
        {"alone, while held, found there", zu::LockKind::EXCLUSIVE, zu::LockFileLife::WHILE_HELD, true,
         !kept},
        {"alone, kept", zu::LockKind::EXCLUSIVE, zu::LockFileLife::KEPT, false, true},
        {"shared, while held", zu::LockKind::SHARED, zu::LockFileLife::WHILE_HELD, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(folder / "a.lock");
        if (c.foundThere)
            zutest::writeBytes(folder / "a.lock", "");
        {
            zu::LockFile first(data, "a.lock", c.kind, {}, c.life);
            EXPECT_EQ(bool(first), kept);
            EXPECT_EQ(fs::exists(folder / "a.lock"), kept || c.staysAfter);
            if (c.kind == zu::LockKind::SHARED)
            {
                const zu::LockFile second(data, "a.lock", c.kind, {}, c.life);
                EXPECT_EQ(bool(second), kept);
                first.release();
                EXPECT_EQ(fs::exists(folder / "a.lock"), kept) << "the other shared holder still holds it";
            }
        }
        EXPECT_EQ(fs::exists(folder / "a.lock"), c.staysAfter);
    }
}

// What a holder's turn does: a count read and written again, which two holders at once would
// lose. Fails (false) when the name does not lead to the file held: a holder that holds a file
// its name has left holds nothing another start respects.
bool takeATurn(const zu::DataFolder& data, const fs::path& folder, zu::LockKind kind)
{
    const zu::LockFile lock(data, "turn.lock", kind, {std::nullopt, std::chrono::milliseconds(1), {}, {}});
    struct stat held;
    struct stat atName;
    if (!lock || fstat(lock.descriptor(), &held) != 0 ||
        lstat((folder / "turn.lock").c_str(), &atName) != 0 || held.st_ino != atName.st_ino ||
        held.st_dev != atName.st_dev)
        return false;
    const std::string count = zutest::readBytes(folder / "count");
    const long before = count.empty() ? 0 : std::stol(count);
    if (kind == zu::LockKind::SHARED)
    {
        // A reader's count stays while it holds the lock.
        sched_yield();
        return zutest::readBytes(folder / "count") == count;
    }
    sched_yield();
    return zu::writeWhole(data, "count", std::to_string(before + 1)).ok;
}

// Holders in processes of their own take many turns at one lock file, each holder removing its
// name as it lets go: every waiter that finds the name gone or leading to another file opens it
// again, so each holds the file the name leads to and no count is lost, readers beside them
// included. Nothing stays at the name afterwards.
TEST_F(FileLayerLockFile, HoldersTakeTurnsWhileEachRemovesTheNameAsItLetsGo)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << zutest::noLocksKept;
    constexpr int writers = 3;
    constexpr int turns = 150;
    std::vector<std::unique_ptr<zutest::ChildProcess>> children;
    for (int child = 0; child <= writers; ++child)
    {
        children.push_back(std::make_unique<zutest::ChildProcess>(
            [&, child](const zutest::ParentEnds&)
            {
                // The last child reads beside the writers.
                const zu::LockKind kind = child == writers ? zu::LockKind::SHARED : zu::LockKind::EXCLUSIVE;
                for (int turn = 0; turn < turns; ++turn)
                    if (!takeATurn(data, folder, kind))
                        return 1;
                return 0;
            }));
        ASSERT_GT(children.back()->pid(), 0) << children.back()->end().why;
    }
    for (const auto& child : children)
    {
        const zutest::ChildEnd& end = child->end();
        EXPECT_TRUE(end.exitedWith(0))
            << (end.exitedWith(1) ? "a holder held a file its name had left" : "a holder " + end.why);
    }
    EXPECT_EQ(zutest::readBytes(folder / "count"), std::to_string(writers * turns));
    EXPECT_EQ(names(), std::vector<std::string>{"count"});
}

// A process knows a lock it holds by the file locked: another open of that file finds it held
// here; one another process holds is not, whatever that process wrote in the file (its id may be
// this one's in a pid namespace of its own).
TEST_F(FileLayerLockFile, AProcessKnowsTheLocksItHoldsByTheFileLocked)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << zutest::noLocksKept;
    const auto heldHere = [&]
    {
        const zu::FileDescriptor probe(open((folder / "held.lock").c_str(), O_RDONLY | O_CLOEXEC));
        return probe && zu::heldByThisProcess(probe.get());
    };
    {
        const zu::LockFile own(data, "held.lock", zu::LockKind::EXCLUSIVE, {}, zu::LockFileLife::KEPT);
        ASSERT_TRUE(own);
        EXPECT_TRUE(heldHere());
    }
    EXPECT_FALSE(heldHere());

    const std::string thisId = std::to_string(getpid());
    zutest::ChildProcess other(
        [&](const zutest::ParentEnds& parent) -> int
        {
            const zu::LockFile theirs(data, "held.lock", zu::LockKind::EXCLUSIVE, {}, zu::LockFileLife::KEPT);
            const bool said = theirs && pwrite(theirs.descriptor(), thisId.data(), thisId.size(), 0) ==
                                            static_cast<ssize_t>(thisId.size());
            parent.say(said ? "held\n" : "not held\n");
            parent.nextLine();
            // Ends holding it.
            _exit(0);
        });
    ASSERT_EQ(other.nextLine(), "held") << "the other process " << other.end().why;
    EXPECT_EQ(zutest::readBytes(folder / "held.lock"), thisId);
    EXPECT_FALSE(heldHere()) << "this process's id in the file decides nothing";
    other.tell("done");
    EXPECT_TRUE(other.end().exitedWith(0)) << "the other process " << other.end().why;
}

// A second name at a lock file's name is removed while held alone, the file it shares left as it
// was, and the name taken again: nothing else is made beside it, so nothing is left when the
// holder is killed at any step.
TEST_F(FileLayerLockFile, ASecondNameIsRemovedAndNothingIsMadeBesideIt)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << zutest::noLocksKept;
    const fs::path kept = folder.parent_path() / (folder.filename().string() + ".kept");
    zutest::writeBytes(kept, "the user's");
    for (const zu::LockKind kind : {zu::LockKind::EXCLUSIVE, zu::LockKind::SHARED})
    {
        fs::create_hard_link(kept, folder / "second.lock");
        {
            const zu::LockFile lock(data, "second.lock", kind, {});
            ASSERT_TRUE(lock) << lock.reason();
            EXPECT_EQ(fs::hard_link_count(kept), 1u);
            EXPECT_EQ(fs::hard_link_count(folder / "second.lock"), 1u);
            EXPECT_EQ(names(), std::vector<std::string>{"second.lock"});
        }
        EXPECT_EQ(names(), std::vector<std::string>{});
        EXPECT_EQ(zutest::readBytes(kept), "the user's");
    }
    fs::remove(kept);
}

// A sweep keeps the kind of what it finds: one of working folders removes a folder of that naming
// through its lock file, never a file of such a name, and one of files never a folder's lock file.
TEST_F(FileLayerLockFile, ASweepOfOneKindLeavesTheOther)
{
    if (!zutest::locksKept(folder))
        GTEST_SKIP() << zutest::noLocksKept;
    const std::string gone = std::to_string(zutest::endedProcess());
    const std::string file = ".session." + gone + ".1.part";
    const std::string working = ".session." + gone + ".2.part";
    zutest::writeBytes(folder / file, "the user's");
    zutest::writeBytes(folder / working / "a.json", "a");
    zutest::writeBytes(folder / (working + zu::workingLockEnd), "");

    const auto only = [](zu::EntryKind wanted)
    {
        return [wanted](const std::string& stem, zu::EntryKind kind)
        { return stem == "session" && kind == wanted; };
    };
    EXPECT_EQ(zu::removeLeftoverWrites(data, only(zu::EntryKind::FILE)),
              std::vector<std::string>{folder.string() + "/" + file});
    zutest::writeBytes(folder / file, "the user's");
    EXPECT_EQ(zu::removeLeftoverWrites(data, only(zu::EntryKind::FOLDER)),
              std::vector<std::string>{folder.string() + "/" + working});
    EXPECT_EQ(names(), std::vector<std::string>{file});
}

// A lock file that lives while held and whose holder ended holding it (killed) goes with the next
// sweep that names it, as its last holder would have removed it; one a running holder holds stays
// until that one lets go, and so do what no holder of ours leaves (a second name, a link) and a
// free lock file the sweep does not name. Where no lock is kept, no holder leaves one.
TEST_F(FileLayerLockFile, ALockFileWhoseHolderEndedHoldingItGoesWithTheNextSweep)
{
    const bool kept = zutest::locksKept(folder);
    const fs::path users = folder.parent_path() / (folder.filename().string() + ".users");
    enum class Left
    {
        HOLDER_KILLED,
        HOLDER_RUNNING,
        SECOND_NAME,
        LINK,
    };
    const struct
    {
        const char* what;
        Left left;
        bool goes;
    } cases[] = {
        {"a holder killed holding it", Left::HOLDER_KILLED, true},
        {"a holder still holding it", Left::HOLDER_RUNNING, false},
        {"a second name of a file elsewhere", Left::SECOND_NAME, false},
        {"a link", Left::LINK, false},
    };
    const auto holder = [&]
    {
        return std::make_unique<zutest::ChildProcess>(
            [&](const zutest::ParentEnds& parent)
            {
                const zu::LockFile lock(data, "a.lock", zu::LockKind::EXCLUSIVE, {});
                parent.say(lock ? "held\n" : "not held\n");
                parent.nextLine();
                return 0;
            });
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        data = zu::DataFolder::openFolder(folder.string());
        zutest::writeBytes(folder / "free.lock", "");
        std::unique_ptr<zutest::ChildProcess> child;
        if (c.left == Left::HOLDER_KILLED || c.left == Left::HOLDER_RUNNING)
        {
            child = holder();
            ASSERT_EQ(child->nextLine(), kept ? "held" : "not held") << child->end().why;
        }
        if (c.left == Left::HOLDER_KILLED)
        {
            child->kill();
            EXPECT_EQ(child->end().how, zutest::ChildEnd::SIGNALLED) << child->end().why;
        }
        if (c.left == Left::SECOND_NAME)
        {
            zutest::writeBytes(users, "the user's");
            fs::create_hard_link(users, folder / "a.lock");
        }
        if (c.left == Left::LINK)
            fs::create_symlink(users, folder / "a.lock");
        const bool standsBefore = fs::exists(fs::symlink_status(folder / "a.lock"));
        EXPECT_EQ(standsBefore, kept || c.left == Left::SECOND_NAME || c.left == Left::LINK)
            << "where no lock is kept a holder leaves nothing";

        const std::vector<std::string> removed = zu::removeLeftoverWrites(
            data, [](const std::string&, zu::EntryKind) { return false; }, nullptr, {"a.lock"});

        const bool went = standsBefore && c.goes;
        EXPECT_EQ(removed,
                  went ? std::vector<std::string>{folder.string() + "/a.lock"} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / "a.lock")), standsBefore && !went);
        EXPECT_TRUE(fs::exists(folder / "free.lock")) << "a lock file the sweep does not name stays";
        if (child && child->running())
        {
            child->tell("done");
            EXPECT_TRUE(child->end().exitedWith(0)) << child->end().why;
            EXPECT_FALSE(fs::exists(folder / "a.lock")) << "gone with its holder";
        }
        fs::remove(users);
    }
}

// Where the file system keeps no locks no writer can be proved ended: what writers left stays,
// and the sweep says so once for the folder, whatever it keeps there.
TEST_F(FileLayerLockFile, WhatASweepCannotProveEndedStaysAndIsSaidOnce)
{
    const bool kept = zutest::locksKept(folder);
    const std::string gone = std::to_string(zutest::endedProcess());
    for (int n = 1; n <= 3; ++n)
        zutest::writeBytes(folder / (".notes.txt." + gone + "." + std::to_string(n) + ".part"), "half");
    const LogCapture log;
    const std::vector<std::string> removed = zu::removeLeftoverWrites(data, "notes.txt");
    EXPECT_EQ(removed.size(), kept ? 3u : 0u);
    EXPECT_EQ(names().size(), kept ? 0u : 3u);
    EXPECT_EQ(log.countContaining("Kept 3 unfinished writes in " + folder.string() +
                                  "/: its file system keeps no locks"),
              kept ? 0u : 1u);
    EXPECT_EQ(log.lines.size(), kept ? 0u : 1u);
}

} // namespace
