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

// Whether another holder could take the lock file now.
bool lockFileFree(const std::filesystem::path& file)
{
    const int descriptor = open(file.c_str(), O_RDWR);
    if (descriptor < 0)
        return false;
    const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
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

TEST(ProgramBuildLock, AFolderItCannotWriteLeavesTheBuildUnlocked)
{
    TempFolder folder;
    folder.write("cache", "a file, not a folder");
    const ProgramBuildLock lock(std::filesystem::path(folder.readPath()) / "cache");
    EXPECT_FALSE(lock.held());
}
