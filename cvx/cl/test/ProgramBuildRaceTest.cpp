#include "tests/support/ClTestSupport.h"
#include "zu/testing/Processes.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Starts eight children together on an empty cache, child i building program i % programs, and
// expects every one to succeed.
void raceIntoAColdCache(int programs)
{
    constexpr int children = 8;
    TempFolder cache;
    std::vector<std::unique_ptr<zutest::ChildProcess>> started;
    for (int i = 0; i < children; ++i)
        started.push_back(std::make_unique<zutest::ChildProcess>(
            zutest::Program{{CVX_CL_BUILD_RACE_CHILD, "4", std::to_string(i % programs)},
                            {"POCL_CACHE_DIR=" + cache.readPath()}}));
    for (const auto& child : started)
        ASSERT_EQ(child->nextLine(), "ready") << "child " << child->pid() << " " << child->end().why;
    for (const auto& child : started)
        child->tell("go");
    for (const auto& child : started)
        EXPECT_EQ(child->end().why, "exited with status 0")
            << programs << " programs, child " << child->pid();
    // Each build lock went with its last holder: the cache keeps the runtime's files alone.
    std::vector<std::string> locks;
    for (const auto& entry : std::filesystem::directory_iterator(cache.readPath()))
        if (entry.path().filename().string().rfind("corvane-build", 0) == 0)
            locks.push_back(entry.path().filename().string());
    EXPECT_EQ(locks, std::vector<std::string>()) << programs << " programs";
}

} // namespace

// PoCL 3.1 replaces a cached program.bc by removing it first: processes building one program into
// one cold cache at once could fail that removal or read the file in its gap. Each round starts the
// children together on an empty cache; each builds its program several times (its later builds read
// the file while slower ones may still write it) and runs its kernel once, so the kernel's first
// compile for its launch shape also meets the others'. The gaps are narrow: this guards the lock's
// path under load rather than reproducing every failure on demand.
TEST(ProgramBuildRace, ProcessesBuildingOneProgramIntoOneColdCacheAllSucceed)
{
    setenv("POCL_DEVICES", "pthread", 0);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        raceIntoAColdCache(1);
    }
}

// Builds of different programs go on beside each other (each program a folder of its own in the
// cache), two children to a program.
TEST(ProgramBuildRace, ProcessesBuildingFourProgramsIntoOneColdCacheAllSucceed)
{
    setenv("POCL_DEVICES", "pthread", 0);
    raceIntoAColdCache(4);
}
