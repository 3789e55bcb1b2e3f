/*
 * Checks the monitor queries against the display named by DISPLAY, which must be a single 1920 x
 * 1080 screen, and against names that cannot be opened.
 */
#include "platform/displays/Monitors.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{

TEST(Monitors, VirtualDisplayHasOneFullHdScreen)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    const auto monitors = displays::monitors(display);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].right - monitors[0].left, 1920);
    EXPECT_EQ(monitors[0].bottom - monitors[0].top, 1080);
}

TEST(Monitors, NoDisplayNoMonitor)
{
    // The empty name is refused before any connection is tried, while :999 relies on no server
    // running there.
    for (const char* name : {"", ":999"})
    {
        EXPECT_TRUE(displays::monitors(name).empty()) << name;
        EXPECT_FALSE(displays::primaryOutputIndex(name)) << name;
        EXPECT_EQ(displays::firstTopLevelWindow(name), 0u) << name;
    }
}

} // namespace
