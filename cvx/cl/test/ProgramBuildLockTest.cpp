#include "cvx/cl/ProgramBuildLock.h"

#include "engine/files/RunContext.h"
#include "tests/support/ClTestSupport.h"
#include "zu/testing/LocksKept.h"
#include "zu/testing/LogCapture.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using cvx::cl::cacheRoomShortage;
using cvx::cl::poclCacheFolder;
using cvx::cl::programBuildKey;
using cvx::cl::ProgramBuildLock;

namespace
{

// Whether another holder could take the lock file now, alone (LOCK_EX) or shared (LOCK_SH); where
// the file system keeps no locks, no one holds it.
bool lockFileFree(const std::filesystem::path& file, int operation = LOCK_EX)
{
    const int descriptor = open(file.c_str(), O_RDWR);
    if (descriptor < 0)
        return false;
    const bool free = flock(descriptor, operation | LOCK_NB) == 0 || errno == ENOLCK;
    close(descriptor);
    return free;
}

} // namespace

TEST(PoclCacheFolder, FollowsTheRuntimesOwnChoice)
{
    const struct
    {
        const char* cacheDir;
        const char* kernelCache;
        const char* xdgCache;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/c/pocl", nullptr, "/x", "/h", "/c/pocl"},
        {"", nullptr, "/x", "/h", "/x/pocl/kcache"},
        {nullptr, nullptr, "/x", "/h", "/x/pocl/kcache"},
        {nullptr, nullptr, "", "/h", "/h/.cache/pocl/kcache"},
        {nullptr, "0", nullptr, "/h", "/h/.cache/pocl/uncached"},
        {nullptr, "1", nullptr, nullptr, "/tmp/pocl/kcache"},
    };
    for (const auto& c : cases)
    {
        ScopedEnvironment environment;
        environment.set("POCL_CACHE_DIR", c.cacheDir);
        environment.set("POCL_KERNEL_CACHE", c.kernelCache);
        environment.set("XDG_CACHE_HOME", c.xdgCache);
        environment.set("HOME", c.home);
        EXPECT_EQ(poclCacheFolder(), c.folder) << c.folder;
    }
}

TEST(ProgramBuildLock, HoldsTheFoldersLockFileUntilItEnds)
{
    TempFolder folder;
    const std::filesystem::path cache = std::filesystem::path(folder.readPath()) / "new" / "cache";
    const std::filesystem::path file = cache / "corvane-build.lock";
    if (!zutest::locksKept(folder.readPath()))
        GTEST_SKIP() << zutest::noLocksKept;
    {
        const ProgramBuildLock lock(cache);
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(lockFileFree(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "a lock file lives only while it is held";
}

// A program from source keeps out builds of itself and of device binaries, never builds of other
// programs; a program from device binaries keeps out every build.
TEST(ProgramBuildLock, AProgramFromSourceLocksItselfAndBinariesLockTheFolder)
{
    TempFolder folder;
    const std::filesystem::path cache = std::filesystem::path(folder.readPath()) / "cache";
    const std::string first = programBuildKey("-D A", {"kernel void k() {}"});
    const std::string second = programBuildKey("-D B", {"kernel void k() {}"});
    const std::filesystem::path folderFile = cache / "corvane-build.lock";
    const std::filesystem::path firstFile = cache / ("corvane-build-" + first + ".lock");
    const std::filesystem::path secondFile = cache / ("corvane-build-" + second + ".lock");
    if (!zutest::locksKept(folder.readPath()))
        GTEST_SKIP() << zutest::noLocksKept;
    {
        const ProgramBuildLock lock(cache, first);
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(lockFileFree(firstFile, LOCK_SH)) << "a second build of the program waits";
        EXPECT_FALSE(lockFileFree(folderFile)) << "a program from binaries waits";
        EXPECT_TRUE(lockFileFree(folderFile, LOCK_SH)) << "another program's build goes on";
        // Taken beside the first on the same thread: a lock that kept it out would never return.
        const ProgramBuildLock other(cache, second);
        EXPECT_TRUE(other.held());
        EXPECT_FALSE(lockFileFree(secondFile, LOCK_SH));
    }
    {
        const ProgramBuildLock binaries(cache);
        ASSERT_TRUE(binaries.held());
        EXPECT_FALSE(lockFileFree(folderFile, LOCK_SH)) << "no program from source builds beside it";
    }
    // Each lock file went when its last holder let it go: no name of a program stays.
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

// Equal for what the runtime builds alike: the same options and the same text, however split.
TEST(ProgramBuildKey, FollowsTheOptionsAndTheWholeText)
{
    const std::string key = programBuildKey("-D R=1", {"#define W 2\n", "kernel void k() {}"});
    EXPECT_EQ(key, programBuildKey("-D R=1", {"#define W 2\nkernel void k() {}"}));
    EXPECT_EQ(key.size(), 16u);
    EXPECT_NE(key, programBuildKey("-D R=2", {"#define W 2\n", "kernel void k() {}"}));
    EXPECT_NE(key, programBuildKey("-D R=1", {"#define W 3\n", "kernel void k() {}"}));
    EXPECT_NE(programBuildKey("-D R", {"=1 x"}), programBuildKey("-D R=1", {" x"}))
        << "options and text never run together";
}

TEST(ProgramBuildLock, AFolderItCannotWriteLeavesTheBuildUnlocked)
{
    TempFolder folder;
    folder.write("cache", "a file, not a folder");
    const std::filesystem::path cache = std::filesystem::path(folder.readPath()) / "cache";
    EXPECT_FALSE(ProgramBuildLock(cache).held());
    EXPECT_FALSE(ProgramBuildLock(cache, programBuildKey("", {"kernel void k() {}"})).held());
}

// A link planted at a lock file's name, dangling or to a file outside the cache, is never opened:
// nothing is made or locked through it, and the build it would guard goes on unlocked.
TEST(ProgramBuildLock, ALinkAtALockNameIsNeverWrittenThrough)
{
    const std::string key = programBuildKey("", {"kernel void k() {}"});
    for (const std::string& lockName : {std::string("corvane-build.lock"), "corvane-build-" + key + ".lock"})
        for (const bool dangling : {true, false})
        {
            SCOPED_TRACE(lockName + (dangling ? ", dangling link" : ", link to a file outside"));
            TempFolder folder;
            const std::filesystem::path root = folder.readPath();
            const std::filesystem::path cache = root / "cache";
            const std::filesystem::path target = root / "outside" / "target";
            std::filesystem::create_directories(cache);
            std::filesystem::create_directories(target.parent_path());
            if (!dangling)
                folder.write("outside/target", "kept");
            std::filesystem::create_symlink(target, cache / lockName);
            for (const bool fromSource : {true, false})
            {
                if (!fromSource && lockName != "corvane-build.lock")
                    continue;
                std::optional<ProgramBuildLock> lock;
                if (fromSource)
                    lock.emplace(cache, key);
                else
                    lock.emplace(cache);
                EXPECT_FALSE(lock->held());
                if (!dangling)
                {
                    EXPECT_TRUE(lockFileFree(target)) << "the file outside was locked";
                }
            }
            EXPECT_TRUE(std::filesystem::is_symlink(cache / lockName));
            if (dangling)
                EXPECT_FALSE(std::filesystem::exists(target)) << "a file was made through the link";
            else
                EXPECT_EQ(std::filesystem::file_size(target), 4u);
        }
}

// A lock file that cannot be had (a link stands at its name) leaves each of a run's builds unlocked
// and is said once a run, however many builds meet it; the next run says it again, and each lock
// file is said for itself.
TEST(ProgramBuildLock, ALockFileThatCannotBeHadIsSaidOnceARun)
{
    const std::string first = programBuildKey("", {"kernel void k() {}"});
    const std::string second = programBuildKey("-D B", {"kernel void k() {}"});
    const struct
    {
        const char* what;
        std::vector<std::string> blocked;
    } cases[] = {
        {"the folder's lock", {"corvane-build.lock"}},
        {"two programs' locks", {"corvane-build-" + first + ".lock", "corvane-build-" + second + ".lock"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path cache = folder.readPath();
        std::filesystem::create_directories(cache);
        // There every lock file is one that cannot be had.
        if (!zutest::locksKept(cache))
            GTEST_SKIP() << zutest::noLocksKept;
        for (const std::string& name : c.blocked)
            std::filesystem::create_symlink(cache / "nowhere", cache / name);
        const LogCapture log;
        for (int run = 0; run < 2; ++run)
        {
            QXE::RunContext context;
            for (int build = 0; build < 3; ++build)
                for (const std::string& key : {first, second})
                    EXPECT_FALSE(ProgramBuildLock(cache, key, &context).held());
        }
        for (const std::string& name : c.blocked)
            EXPECT_EQ(log.countContaining("Cannot lock " + (cache / name).string() + " ("), 2u) << name;
        EXPECT_EQ(log.countContaining("Cannot lock "), 2 * c.blocked.size());
    }
}

namespace
{

// Another process's build holds what a build waits for: the run says that it waits, and a cancel
// ends the wait with the run's stop (the lock files all free again, the folder's shared lock
// included); let go, the build takes the lock. The holder is a descriptor of its own.
TEST(ProgramBuildLock, AWaitForAnotherBuildHearsTheCancelAndSaysItWaits)
{
    const std::string key = programBuildKey("", {"kernel void k() {}"});
    const struct
    {
        const char* what;
        std::string heldFile;
        int heldAs;
        bool fromSource;
    } cases[] = {
        {"a program from source, the folder held alone", "corvane-build.lock", LOCK_EX, true},
        {"a second build of one program", "corvane-build-" + key + ".lock", LOCK_EX, true},
        {"device binaries, another program building", "corvane-build.lock", LOCK_SH, false},
    };
    for (const auto& c : cases)
        for (const bool cancel : {true, false})
        {
            SCOPED_TRACE(std::string(c.what) + (cancel ? ", cancelled" : ", let go"));
            TempFolder folder;
            const std::filesystem::path cache = folder.readPath();
            std::filesystem::create_directories(cache);
            if (!zutest::locksKept(cache))
                GTEST_SKIP() << zutest::noLocksKept;
            HeldLockFile holder(cache / c.heldFile, c.heldAs);
            ASSERT_TRUE(holder.held());
            std::atomic<bool> cancelled{false};
            QXE::RunContext run(&cancelled);
            std::atomic<bool> ended{false};
            bool held = false;
            bool stopped = false;
            std::thread build(
                [&]
                {
                    try
                    {
                        std::optional<ProgramBuildLock> lock;
                        if (c.fromSource)
                            lock.emplace(cache, key, &run);
                        else
                            lock.emplace(cache, &run);
                        held = lock->held();
                    }
                    catch (const QXE::RunStop& stop)
                    {
                        stopped = stop.end == QXE::RunEnd::Cancelled;
                    }
                    ended = true;
                });
            const bool waiting = eventually([&] { return run.waitingForOtherBuild() || ended; });
            EXPECT_TRUE(waiting && !ended) << "the build never said that it waits";
            if (cancel)
                cancelled = true;
            else
                holder.release();
            const bool heard = eventually([&] { return ended.load(); });
            EXPECT_TRUE(heard) << "the build still waits";
            if (!heard)
                holder.release();
            build.join();
            EXPECT_EQ(stopped, cancel);
            EXPECT_EQ(held, !cancel);
            EXPECT_FALSE(run.waitingForOtherBuild());
            holder.release();
            for (const auto& file : std::filesystem::directory_iterator(cache))
                EXPECT_TRUE(lockFileFree(file.path())) << file.path() << " still held";
        }
}

// Whether the cache folder can take a build, or a kernel's compile for a new launch shape: room on
// its disk and files of the largest size the runtime writes there; the text names the folder, the
// write, what is short and the way out that helps.
TEST(CacheRoomShortage, NamesWhatTheFolderLacksForABuildOrAKernelCompile)
{
    using cvx::cl::CacheWrite;
    const unsigned long long plenty = 1ull << 40;
    const char* const freeSpace =
        ". Free some space there, or set POCL_CACHE_DIR to a folder on another disk.";
    const char* const raiseLimit =
        ". Start Corvane with a file-size limit of at least 4 MB (ulimit -f unlimited).";
    const char* const build = "The OpenCL kernel cache folder /cache/pocl cannot take a program build: ";
    const char* const compile = "The OpenCL kernel cache folder /cache/pocl cannot take a kernel compile: ";
    const struct
    {
        CacheWrite write;
        unsigned long long freeBytes;
        unsigned long long fileLimit;
        const char* reason; // empty: room enough
        const char* remedy;
    } cases[] = {
        {CacheWrite::PROGRAM_BUILD, plenty, plenty, "", ""},
        {CacheWrite::PROGRAM_BUILD, cvx::cl::cacheRoomPerBuild, cvx::cl::largestCacheFile, "", ""},
        {CacheWrite::PROGRAM_BUILD, cvx::cl::cacheRoomPerBuild - 1, plenty,
         "31 MB free on its disk, a build needs 32 MB", freeSpace},
        {CacheWrite::PROGRAM_BUILD, 0, plenty, "0 MB free on its disk, a build needs 32 MB", freeSpace},
        {CacheWrite::PROGRAM_BUILD, plenty, 64 << 10,
         "this process may write files of 64 KB at most, a build writes files of up to 4 MB", raiseLimit},
        {CacheWrite::PROGRAM_BUILD, 0, 0, "0 MB free on its disk, a build needs 32 MB", freeSpace},
        // A disk too full for a build may still take a kernel's compile.
        {CacheWrite::KERNEL_COMPILE, cvx::cl::cacheRoomPerBuild - 1, plenty, "", ""},
        {CacheWrite::KERNEL_COMPILE, cvx::cl::cacheRoomPerKernelCompile, cvx::cl::largestCacheFile, "", ""},
        {CacheWrite::KERNEL_COMPILE, cvx::cl::cacheRoomPerKernelCompile - 1, plenty,
         "3 MB free on its disk, a kernel compile needs 4 MB", freeSpace},
        {CacheWrite::KERNEL_COMPILE, plenty, 4 << 10,
         "this process may write files of 4 KB at most, a kernel compile writes files of up to 4 MB",
         raiseLimit},
    };
    for (const auto& c : cases)
    {
        const std::string text = cacheRoomShortage("/cache/pocl", c.freeBytes, c.fileLimit, c.write);
        if (std::string(c.reason).empty())
        {
            EXPECT_EQ(text, "") << c.freeBytes << " free, files up to " << c.fileLimit;
            continue;
        }
        EXPECT_EQ(text, (c.write == CacheWrite::PROGRAM_BUILD ? build : compile) + std::string(c.reason) +
                            c.remedy);
    }
}

// A folder this user can write takes a build; the file that found out is gone again.
TEST(CacheFolderUnfit, AFolderThisUserCanWriteTakesABuildAndKeepsNoFileOfTheCheck)
{
    TempFolder folder;
    const std::filesystem::path cache = std::filesystem::path(folder.readPath()) / "new" / "cache";
    EXPECT_EQ(cvx::cl::cacheFolderUnfit(cache), "");
    ASSERT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

} // namespace
