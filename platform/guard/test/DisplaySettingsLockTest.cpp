// The lock of the display's shared settings: one holder at a time, the next waiting until it lets
// go, however it ends, and nothing left in the temporary folder.
#include "platform/guard/testing/DisplaySettingsLock.h"

#include "zu/testing/Eventually.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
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
    zutest::ChildProcess holder(
        [](const zutest::ParentEnds& parent)
        {
            const DisplaySettingsLock lock;
            if (parent.say("held\n"))
                pause();
            return 1;
        });
    ASSERT_EQ(holder.nextLine(), "held") << "the holder " << holder.end().why;
    EXPECT_EQ(socketsOfTheLock(), 1);
    holder.kill();
    const zutest::ChildEnd& end = holder.end();
    ASSERT_EQ(end.how, zutest::ChildEnd::SIGNALLED) << "the holder " << end.why;
    EXPECT_EQ(end.status, SIGKILL) << "the holder " << end.why;
    const DisplaySettingsLock after;
    EXPECT_EQ(socketsOfTheLock(), 1);
}

} // namespace
