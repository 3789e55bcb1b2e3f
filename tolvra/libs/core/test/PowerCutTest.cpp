/*
 * Checks that files written through the data folder layer survive a power cut, by recording the
 * file system calls of a write and reading back the states a cut could leave. A write is described
 * by its files before, its work and its files after; the files are planted, the work is recorded,
 * and each state is judged old, new or neither. Further cases turn on the tools themselves: raw
 * writers with flushes left out must be found, the record must replay to the tree the work left,
 * and a refusal to trace must be told from a failure. A refused recording is skipped before its
 * success is asserted, as it cannot succeed.
 */
#include "zu/testing/PowerCut.h"

#include "zu/ConfinedOpen.h"
#include "zu/FileRead.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/testing/KilledAtStep.h"
#include "zu/testing/NoTracing.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using Files = std::map<std::string, std::optional<std::string>>;

// Gives the files in order of name, since the map is sorted, so equal sets give equal text in a
// failure message.
std::string shown(const Files& files)
{
    std::string text;
    for (const auto& [name, bytes] : files)
        text += name + ": " + (bytes ? "\"" + *bytes + "\"" : "missing") + "; ";
    return text;
}

// The named files below root as the layer's read gives them; a file it refuses or fails is none of
// the old or the new.
zutest::ReadBack readBack(const fs::path& root, const Files& before, const Files& after, std::string& seen)
{
    const zu::DataFolder folder = zu::DataFolder::openFolder(root.string());
    Files read;
    for (const auto& [name, bytes] : after)
    {
        // Only the names in after are read, so a file that should be watched for staying as it was
        // must be listed there too, as set/a.txt is in the folder case.
        const zu::FileRead file = zu::readWhole(folder, name, {1 << 20, {}, true});
        if (file.outcome == zu::FileRead::READ)
            read[name] = file.bytes;
        else if (file.outcome == zu::FileRead::MISSING)
            read[name] = std::nullopt;
        else
        {
            seen = file.error;
            return zutest::ReadBack::NEITHER;
        }
    }
    seen = shown(read);
    Files old;
    // A name the write adds is expected missing in the old state. For the folder written whole,
    // old is next/a.txt missing, next/b.txt missing and set/a.txt with "old a"; a state with only
    // next/a.txt present equals neither map.
    for (const auto& [name, bytes] : after)
        old[name] = before.count(name) != 0 ? before.at(name) : std::nullopt;
    return read == after ? zutest::ReadBack::NEW
           : read == old ? zutest::ReadBack::OLD
                         : zutest::ReadBack::NEITHER;
}

// A write of files whose states after a power cut are read back through the layer's read: planted
// first, then written by work, which reports success.
struct Write
{
    const char* name;
    Files before;
    std::function<bool(const fs::path& root)> work;
    // Serves as the list of names to read back as well as the expected bytes.
    Files after;
};

void PrintTo(const Write& write, std::ostream* out)
{
    *out << write.name;
}

// Hands the recording back through its parameter so that the caller can tell refused tracing and
// failed work from a fault in the report.
zutest::PowerCutReport powerCutsOf(const Write& write, const fs::path& root,
                                   zutest::FileCallRecording& recording)
{
    // Planting comes before the recording starts, so these writes are not among the calls that are
    // cut. Each name in before must have bytes, as the optional is dereferenced here; a file that
    // is absent at first is left out of the map.
    for (const auto& [name, bytes] : write.before)
        zutest::writeBytes(root / name, *bytes);
    recording = zutest::recordFileCalls(root, {}, [&] { return write.work(root); });
    return zutest::checkPowerCuts(recording, [&](std::string& seen)
                                  { return readBack(root, write.before, write.after, seen); });
}

class PowerCut : public ::testing::TestWithParam<Write>
{
};

// Every state a power cut may leave in the middle of one of the layer's writes reads back as the
// old files or the new, and once the write has reported success, as the new.
TEST_P(PowerCut, EachStateOfTheLayersWriteReadsAsTheOldOrTheNew)
{
    const fs::path root = zutest::scratchFolder();
    zutest::FileCallRecording recording;
    const zutest::PowerCutReport report = powerCutsOf(GetParam(), root, recording);
    ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
    ASSERT_TRUE(recording.succeeded()) << recording.run.why;
    EXPECT_EQ(report.faults, "");
    // An empty list of faults would also come from a check that looked at no state, so both
    // outcomes must have been seen at least once.
    EXPECT_GT(report.readOld, 0u);
    EXPECT_GT(report.readNew, 0u);
}

std::string text(const zu::DataFolder& folder, const std::string& name)
{
    return zu::readWhole(folder, name, {1 << 20, {}, false}).bytes;
}

// The name of each write becomes part of its test's name, so it must be unique here and hold only
// characters GoogleTest accepts in one.
INSTANTIATE_TEST_SUITE_P(
    TheLayersWrites, PowerCut,
    ::testing::Values(
        Write{"AFileReplaced",
              {{"a.txt", "old"}},
              [](const fs::path& root)
              { return bool(zu::writeWhole(zu::DataFolder::openFolder(root.string()), "a.txt", "new")); },
              {{"a.txt", "new"}}},
        Write{"AFirstFile",
              {},
              [](const fs::path& root)
              { return bool(zu::writeWhole(zu::DataFolder::openFolder(root.string()), "a.txt", "new")); },
              {{"a.txt", "new"}}},
        Write{"AFolderWrittenWhole",
              {{"set/a.txt", "old a"}},
              [](const fs::path& root)
              {
                  const zu::DataFolder folder = zu::DataFolder::openFolder(root.string());
                  zu::FolderWrite set(folder, "next");
                  // The chain stops at the first failure, so commit is reached only once both
                  // files are written. The untouched set/a.txt stands beside the new folder and
                  // must keep its bytes in every state.
                  return set && zu::writeWhole(set.folder(), "a.txt", "new a") &&
                         zu::writeWhole(set.folder(), "b.txt", "new b") && set.commit("next");
              },
              {{"set/a.txt", "old a"}, {"next/a.txt", "new a"}, {"next/b.txt", "new b"}}},
        Write{"AFileAddedToThenRenamedIntoPlace",
              {{"a.txt", "old"}},
              [](const fs::path& root)
              {
                  const zu::DataFolder folder = zu::DataFolder::openFolder(root.string());
                  zu::ConfinedWrite part(folder, "a.txt.partial", zu::ConfinedWrite::APPEND);
                  // The two writes join to "new" in the partial file, which is committed before it
                  // is renamed over a.txt. Renaming first would put the name in place ahead of the
                  // commit. The read at the end makes the work report failure if the pieces did
                  // not join as expected.
                  return part.write("n") && part.write("ew") && part.commit() &&
                         zu::renameEntry(folder, "a.txt.partial", "a.txt") && text(folder, "a.txt") == "new";
              },
              {{"a.txt", "new"}}}),
    [](const ::testing::TestParamInfo<Write>& info) { return info.param.name; });

// A folder the layer makes for a write is kept with the write: its parent is flushed after it, or
// the write reported done is gone with the folder after a power cut.
TEST(PowerCutNewFolder, AFolderMadeOnTheWayIsKeptWithTheFileWrittenInIt)
{
    const fs::path root = zutest::scratchFolder();
    const Write write{"",
                      {},
                      [](const fs::path& root) {
                          // Neither made nor deeper exists beforehand, so the write has two
                          // folders to make, and both must last for the file to be found.
                          return bool(zu::writeWhole(zu::DataFolder::openFolder(root.string()),
                                                     "made/deeper/a.txt", "new"));
                      },
                      {{"made/deeper/a.txt", "new"}}};
    zutest::FileCallRecording recording;
    const zutest::PowerCutReport report = powerCutsOf(write, root, recording);
    ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
    ASSERT_TRUE(recording.succeeded()) << recording.run.why;
    EXPECT_EQ(report.faults, "");
}

// A writer of a.txt in the folder at below (made first when makeFolder), by the system's own calls,
// each flush there or not as it says: the planted offences of the power-cut check.
struct RawWrite
{
    // The cases fill these fields by position, so their order must stay in step with the tables
    // below. flushParent counts only when makeFolder is set.
    bool inPlace = false;
    bool flushData = true;
    bool flushFolder = true;
    bool makeFolder = false;
    bool flushParent = true;
};

// A flush that is left out counts as done, so the writer still reports success; otherwise the
// recording would fail before the check could judge the states.
bool writeRaw(const fs::path& root, const RawWrite& how)
{
    const fs::path folder = how.makeFolder ? root / "made" : root;
    if (how.makeFolder)
    {
        if (mkdir(folder.c_str(), 0700) != 0)
            return false;
        // The entry for the new folder is held by its parent, so it is the parent that is flushed,
        // before anything is written in the folder.
        const int parent = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        const bool flushed = !how.flushParent || fsync(parent) == 0;
        close(parent);
        if (!flushed)
            return false;
    }
    const fs::path written = folder / (how.inPlace ? "a.txt" : ".a.txt.part");
    // In place, O_TRUNC empties the old a.txt before the new bytes arrive, so a cut in between can
    // leave neither text. Otherwise the old file stays whole until the rename.
    const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The data is flushed before the rename below, or the new name could last while the bytes it
    // leads to do not.
    bool ok = file >= 0 && write(file, "new", 3) == 3 && (!how.flushData || fsync(file) == 0);
    // close stands first in the condition so that it runs even when an earlier step failed.
    ok = close(file) == 0 && ok;
    if (!how.inPlace)
        ok = ok && rename(written.c_str(), (folder / "a.txt").c_str()) == 0;
    if (ok && how.flushFolder)
    {
        // fsync on the file does not cover its entry in the folder, so the rename is flushed
        // through a descriptor of the folder itself.
        const int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ok = fsync(at) == 0;
        close(at);
    }
    return ok;
}

// The check finds each planted writer that leaves a flush out or writes in place, and passes the
// writer that flushes where it must.
TEST(PowerCutCheck, FindsEachWriterThatLeavesAFlushOut)
{
    const struct
    {
        const char* name;
        RawWrite how;
        // Whether the check must report a fault. The two sound writers guard against a check that
        // finds fault with everything.
        bool found;
    } cases[] = {
        {"whole, each flush in its place", {}, false},
        {"in a new folder, each flush in its place", {false, true, true, true, true}, false},
        {"in place", {true, true, true, false, true}, true},
        {"renamed before its data is flushed", {false, false, true, false, true}, true},
        {"renamed, its folder never flushed", {false, true, false, false, true}, true},
        {"in a new folder whose parent is never flushed", {false, true, true, true, false}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path root = zutest::scratchFolder();
        const Files after{{"made/a.txt", "new"}};
        // A writer that makes its folder starts from nothing and ends with made/a.txt; the others
        // replace a planted a.txt, so their old state is "old" rather than missing.
        const Write write{c.name, c.how.makeFolder ? Files{} : Files{{"a.txt", "old"}},
                          [&c](const fs::path& root) { return writeRaw(root, c.how); },
                          c.how.makeFolder ? after : Files{{"a.txt", "new"}}};
        zutest::FileCallRecording recording;
        const zutest::PowerCutReport report = powerCutsOf(write, root, recording);
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
        ASSERT_TRUE(recording.succeeded()) << recording.run.why;
        EXPECT_EQ(report.faults.empty(), !c.found) << report.faults;
    }
}

// The record of a work's calls replays to the tree the work left, whatever calls it made to the
// file system; work whose changes the tracer cannot see fails the record, never passes it.
TEST(PowerCutRecord, ReplaysEveryKindOfCallToTheTreeTheWorkLeft)
{
    const auto inFolder = [](const fs::path& root, const char* name) { return (root / name).string(); };
    const struct
    {
        const char* name;
        std::function<bool(const fs::path& root)> work;
        zutest::TracedRun::End end;
        const char* why;
    } cases[] = {
        {"every kind of call",
         [&](const fs::path& root)
         {
             const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
             const int file = creat(inFolder(root, "a").c_str(), 0644);
             // The pieces give "head tail", 9 bytes; pwrite at offset 0 makes it "HEAD tail" and
             // the cut to 7 bytes leaves "HEAD ta". The casts are there because iovec takes a
             // pointer to non-const, though writev only reads.
             iovec pieces[] = {{const_cast<char*>("head "), 5}, {const_cast<char*>("tail"), 4}};
             bool ok = file >= 0 && writev(file, pieces, 2) == 9 && pwrite(file, "HEAD", 4, 0) == 4 &&
                       ftruncate(file, 7) == 0 && fdatasync(file) == 0 && close(file) == 0;
             const int appended = openat(folder, "log", O_WRONLY | O_CREAT | O_APPEND, 0600);
             // With O_APPEND each write goes to the end whatever the offset, so the seek to 0
             // changes nothing and the log holds "one" then "two". A replay that followed the
             // offset would overwrite the first line.
             ok = ok && appended >= 0 && write(appended, "one\n", 4) == 4 &&
                  lseek(appended, 0, SEEK_SET) == 0 && write(appended, "two\n", 4) == 4 &&
                  close(appended) == 0;
             // The exchange leaves "planted" at a and "HEAD ta" at planted. The hard link made
             // earlier follows the file, not the name, so sub/deeper/second ends as a second name
             // of planted. The log moves to sub/deeper, while the link and the folder gone are
             // made and removed again.
             ok = ok && mkdir(inFolder(root, "sub").c_str(), 0755) == 0 &&
                  mkdirat(folder, "sub/deeper", 0700) == 0 &&
                  linkat(folder, "a", folder, "sub/second", 0) == 0 &&
                  symlinkat("../a", folder, "sub/link") == 0 &&
                  renameat2(folder, "log", folder, "sub/deeper/log", RENAME_NOREPLACE) == 0 &&
                  renameat2(folder, "a", folder, "planted", RENAME_EXCHANGE) == 0 &&
                  rename(inFolder(root, "sub/second").c_str(), inFolder(root, "sub/deeper/second").c_str()) ==
                      0 &&
                  unlinkat(folder, "sub/link", 0) == 0 && mkdirat(folder, "gone", 0700) == 0 &&
                  unlinkat(folder, "gone", AT_REMOVEDIR) == 0 && fsync(folder) == 0;
             close(folder);
             return ok;
         },
         zutest::TracedRun::FINISHED, ""},
        {"a thread started",
         [](const fs::path&)
         {
             // The thread does nothing and is joined at once, yet starting it must already fail
             // the record.
             std::thread([] {}).join();
             return true;
         },
         zutest::TracedRun::FAILED, "started a thread or a process"},
        {"a write through a mapping",
         [&](const fs::path& root)
         {
             const int file = open(inFolder(root, "mapped").c_str(), O_RDWR | O_CREAT, 0600);
             // The file needs its full length before it is mapped, since touching a mapped page
             // past the end of the file raises SIGBUS.
             if (file < 0 || ftruncate(file, 4096) != 0)
                 return false;
             void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
             if (mapped == MAP_FAILED)
                 return false;
             // These bytes reach the file with no write call to record. The replay therefore holds
             // 4096 zero bytes where the work left "unseen" at the start, and the comparison names
             // the file mapped.
             std::memcpy(mapped, "unseen", 6);
             return munmap(mapped, 4096) == 0 && close(file) == 0;
         },
         zutest::TracedRun::FAILED, "replay to another tree than the work left, at mapped"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path root = zutest::scratchFolder();
        // Planted before the recording starts, as the exchange in the first case needs a file at
        // both names.
        zutest::writeBytes(root / "planted", "planted");
        const zutest::FileCallRecording recording =
            zutest::recordFileCalls(root, {}, [&] { return c.work(root); });
        ZUTEST_SKIP_WHERE_TRACING_IS_REFUSED(recording.run);
        EXPECT_EQ(recording.run.end, c.end) << recording.run.why;
        EXPECT_NE(recording.run.why.find(c.why), std::string::npos) << recording.run.why;
        if (c.end == zutest::TracedRun::FINISHED)
        {
            EXPECT_TRUE(recording.succeeded());
        }
    }
}

// How runKilledAtStep and recordFileCalls end for work, in a child process where tracing is refused
// when refuse says so: "<end> <end>: <why>".
std::string tracedInChild(bool refuse, const std::function<void()>& work, const fs::path& root)
{
    // The refusal is set up in a child because a seccomp filter cannot be taken off again; set in
    // this process, it would stay for the cases that follow.
    zutest::ChildProcess child(
        [&](const zutest::ParentEnds& parent)
        {
            std::string told = "cannot refuse tracing";
            // refuseTracing runs only when refuse is set. If it fails, the text above is sent back
            // and shows up in the comparison.
            if (!refuse || zutest::refuseTracing())
            {
                // The works given here end, or crash, long before step 1000, so the kill does not
                // come into play and the outcome is the work's own.
                const zutest::TracedRun killed = zutest::runKilledAtStep(1000, {}, work);
                const zutest::FileCallRecording recorded = zutest::recordFileCalls(root, {},
                                                                                   [&work]
                                                                                   {
                                                                                       // The recorder wants the work to report success,
                                                                                       // while this work returns nothing, so the wrapper
                                                                                       // reports it once the work has come back.
                                                                                       work();
                                                                                       return true;
                                                                                   });
                // Both ends are told, but only the first tool's reason.
                told =
                    std::to_string(killed.end) + " " + std::to_string(recorded.run.end) + ": " + killed.why;
            }
            return parent.say(told) ? 0 : 1;
        });
    const zutest::ChildEnd& end = child.end();
    return end.exitedWith(0) ? end.said : "the process " + end.why;
}

// A system that refuses to trace is told apart from work that crashed: the one skips the case with
// its reason, the other fails it.
TEST(TracingRefused, TheTracerTellsARefusalFromAFailure)
{
    const fs::path root = zutest::scratchFolder();
    // The outcomes are compared as the numbers of their enumerators, taken from the enum here so
    // that the expected texts hold if its order changes.
    const auto end = [](zutest::TracedRun::End outcome) { return std::to_string(outcome); };
    const std::string refused = end(zutest::TracedRun::REFUSED);
    const std::string failed = end(zutest::TracedRun::FAILED);
    const std::string finished = end(zutest::TracedRun::FINISHED);
    const struct
    {
        const char* name;
        bool refuse;
        std::function<void()> work;
        std::string told;
    } cases[] = {
        {"refused by a seccomp filter", true, [] {},
         refused + " " + refused +
             ": the system refuses to trace the work's process (PTRACE_TRACEME: "
             "Operation not permitted; a seccomp profile, or Yama's ptrace_scope 3)"},
        {"work that crashes", false, [] { std::abort(); },
         failed + " " + failed + ": the work's process ended by SIGABRT (Aborted)"},
        {"work that ends", false, [] {}, finished + " " + finished + ": "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracedInChild(c.refuse, c.work, root), c.told) << c.name;
}

// Where tracing is refused, this program's power-cut cases each skip with a line saying so.
TEST(TracingRefused, TheCasesThatTraceSkipSayingWhy)
{
    // The pattern takes in the suites named PowerCut, PowerCutNewFolder, PowerCutCheck and
    // PowerCutRecord but not TracingRefused, so this case does not select itself. A new suite that
    // traces needs PowerCut in its name to be covered.
    zutest::expectSkippedWhereTracingIsRefused("*PowerCut*");
}

} // namespace
