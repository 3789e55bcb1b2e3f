#include "cvx/cl/ProgramBuildLock.h"

#include "tests/support/ClTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using cvx::cl::poclCacheFolder;
using cvx::cl::programBuildKey;
using cvx::cl::ProgramBuildLock;

namespace
{

// Sets or unsets variables for the object's life.
class Environment
{
public:
    ~Environment()
    {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

    void set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether another holder could take the lock file now, alone (LOCK_EX) or shared (LOCK_SH).
bool lockFileFree(const std::filesystem::path& file, int operation = LOCK_EX)
{
    const int descriptor = open(file.c_str(), O_RDWR);
    if (descriptor < 0)
        return false;
    const bool free = flock(descriptor, operation | LOCK_NB) == 0;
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
        Environment environment;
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
    {
        const ProgramBuildLock lock(cache);
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(lockFileFree(file));
    }
    EXPECT_TRUE(lockFileFree(file));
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
    EXPECT_TRUE(lockFileFree(firstFile));
    EXPECT_TRUE(lockFileFree(secondFile));
    {
        const ProgramBuildLock binaries(cache);
        ASSERT_TRUE(binaries.held());
        EXPECT_FALSE(lockFileFree(folderFile, LOCK_SH)) << "no program from source builds beside it";
    }
    EXPECT_TRUE(lockFileFree(folderFile));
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
