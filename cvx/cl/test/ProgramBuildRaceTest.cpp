#include "tests/support/ClTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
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

Child spawnChild(const std::string& builds)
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
    char* argv[] = {program.data(), const_cast<char*>(builds.c_str()), nullptr};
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

} // namespace

// PoCL 3.1 replaces a cached program.bc by removing it first: processes building one program into
// one cold cache at once could fail that removal or read the file in its gap. Each round starts the
// children together on an empty cache; each builds the program several times (its later builds read
// the file while slower ones may still write it) and runs its kernel once, so the kernel's first
// compile for its launch shape also meets the others'. The gaps are narrow: this guards the lock's
// path under load rather than reproducing every failure on demand.
TEST(ProgramBuildRace, ProcessesBuildingOneProgramIntoOneColdCacheAllSucceed)
{
    constexpr int rounds = 2;
    constexpr int children = 8;
    setenv("POCL_DEVICES", "pthread", 0);
    for (int round = 0; round < rounds; ++round)
    {
        TempFolder cache;
        setenv("POCL_CACHE_DIR", cache.readPath().c_str(), 1);
        std::vector<Child> started;
        for (int i = 0; i < children; ++i)
            started.push_back(spawnChild("4"));
        for (const Child& child : started)
        {
            ASSERT_GT(child.pid, 0);
            ASSERT_TRUE(waitUntilReady(child)) << "child " << child.pid << " ended before it was ready";
        }
        for (const Child& child : started)
            close(child.start);
        for (const Child& child : started)
        {
            EXPECT_EQ(endOf(child.pid), "exit 0") << "round " << round << ", child " << child.pid;
            close(child.ready);
        }
    }
}
