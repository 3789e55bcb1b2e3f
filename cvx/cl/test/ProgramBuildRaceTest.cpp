#include "tests/support/ClTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// A child started with pipes on its standard input and output.
struct Child
{
    pid_t pid = -1;
    int start = -1; // its standard input: closing it starts the child
    int ready = -1; // its standard output: one byte when it is ready
};

Child spawnChild(const std::string& builds, const std::string& variant)
{
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string program = CVX_CL_BUILD_RACE_CHILD;
    char* argv[] = {program.data(), const_cast<char*>(builds.c_str()), const_cast<char*>(variant.c_str()),
                    nullptr};
    Child child;
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    child.start = input[1];
    child.ready = output[0];
    return child;
}

bool waitUntilReady(const Child& child)
{
    char byte;
    return read(child.ready, &byte, 1) == 1;
}

// "exit N" or "signal N".
std::string endOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Starts eight children together on an empty cache, child i building program i % programs, and
// expects every one to succeed.
void raceIntoAColdCache(int programs)
{
    constexpr int children = 8;
    TempFolder cache;
    // The children take the folder from the environment they start with; the test's own comes back.
    const char* const suiteCache = std::getenv("POCL_CACHE_DIR");
    const std::optional<std::string> kept =
        suiteCache ? std::optional<std::string>(suiteCache) : std::nullopt;
    setenv("POCL_CACHE_DIR", cache.readPath().c_str(), 1);
    std::vector<Child> started;
    for (int i = 0; i < children; ++i)
        started.push_back(spawnChild("4", std::to_string(i % programs)));
    kept ? setenv("POCL_CACHE_DIR", kept->c_str(), 1) : unsetenv("POCL_CACHE_DIR");
    for (const Child& child : started)
    {
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(waitUntilReady(child)) << "child " << child.pid << " ended before it was ready";
    }
    for (const Child& child : started)
        close(child.start);
    for (const Child& child : started)
    {
        EXPECT_EQ(endOf(child.pid), "exit 0") << programs << " programs, child " << child.pid;
        close(child.ready);
    }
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
