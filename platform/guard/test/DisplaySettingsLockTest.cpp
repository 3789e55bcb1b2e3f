// The lock of the display's shared settings: one holder at a time, the next waiting until it lets
// go, however it ends, and nothing left in the temporary folder.
#include "platform/guard/testing/DisplaySettingsLock.h"

#include "zu/testing/Eventually.h"
#include "zu/testing/Scratch.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using guard::testing::DisplaySettingsLock;
namespace fs = std::filesystem;

// The display of this test's own process, which no other test's lock shares.
std::string display()
{
    return ":" + std::to_string(getpid());
}

// The lock's sockets as the system lists them: the holder's, and one for each that waits on it.
int socketsOfTheLock()
{
    std::ifstream table("/proc/net/unix");
    const std::string name = "@corvane-display-settings_" + std::to_string(getpid());
    int count = 0;
    for (std::string line; std::getline(table, line);)
        count +=
            line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
    return count;
}

class DisplaySettingsLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("DISPLAY", display().c_str(), 1);
        setenv("TMPDIR", temporary.c_str(), 1);
    }
    void TearDown() override
    {
        EXPECT_TRUE(fs::is_empty(temporary)) << "left in the temporary folder";
        unsetenv("TMPDIR");
    }
    const fs::path temporary = zutest::scratchFolder();
};

TEST_F(DisplaySettingsLockTest, ASecondHolderWaitsUntilTheFirstLetsGo)
{
    auto first = std::make_unique<DisplaySettingsLock>();
    ASSERT_EQ(socketsOfTheLock(), 1);
    std::atomic<bool> secondHeld{false};
    std::thread second(
        [&]
        {
            const DisplaySettingsLock lock;
            secondHeld = true;
        });
    EXPECT_TRUE(zutest::eventually([] { return socketsOfTheLock() == 2; }))
        << "the second never came to wait";
    EXPECT_FALSE(secondHeld);
    first.reset();
    EXPECT_TRUE(zutest::eventually([&] { return secondHeld.load(); }));
    second.join();
    EXPECT_EQ(socketsOfTheLock(), 0);
}

TEST_F(DisplaySettingsLockTest, AHolderKilledLetsGo)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        const DisplaySettingsLock lock;
        const char held = 1;
        if (write(ready[1], &held, 1) == 1)
            pause();
        _exit(1);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(socketsOfTheLock(), 1);
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    const DisplaySettingsLock after;
    EXPECT_EQ(socketsOfTheLock(), 1);
}

} // namespace
