/*
 * Checks how a screen gets its size and name when the collector combines a real X display with the
 * monitor EDIDs of a fixture tree. The size comes from the display named by DISPLAY, so the first
 * test needs a running server with a single 1920x1080 screen, while the names depend on the EDID
 * files each case writes. The second test passes no display and needs no server.
 */
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/MachineInfo.h"
#include "sysinfo/test/MachineFixtures.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace
{

using guard::testing::FixtureTree;

// The virtual display's one 1920x1080 screen, named from the fixture's EDIDs.
sysinfo::Store collectDisplays(const std::function<void(const FixtureTree&)>& writeMonitors)
{
    FixtureTree tree;
    writeMonitors(tree);
    // getenv returns null when the variable is unset, and a std::string must not be built from
    // null.
    const char* display = std::getenv("DISPLAY");
    sysinfo::setCollectorSettings({tree.root(), display ? display : ""});
    sysinfo::Store store;
    testing::internal::CaptureStdout();
    // The qualifier matters: the unqualified name would refer to this helper.
    sysinfo::collectDisplays(store);
    testing::internal::GetCapturedStdout();
    return store;
}

TEST(Displays, VirtualScreenIsNamedFromItsMonitorIds)
{
    // A row pairs the files to write with the expected screen name; what labels the row in failure
    // messages.
    struct Case
    {
        const char* what;
        std::function<void(const FixtureTree&)> writeMonitors;
        const char* name;
    };
    const Case cases[] = {
        {"no EDID", [](const FixtureTree&) {}, "Generic PnP Display"},
        {"one named EDID",
         [](const FixtureTree& t) { sysinfo::testing::addMonitor(t, "card0-DP-1", "DELL U2415"); },
         "DELL U2415"},
        {"EDID without a name",
         [](const FixtureTree& t) { sysinfo::testing::addMonitor(t, "card0-DP-1", ""); }, "Default Display"},
        {"more EDIDs than monitors",
         [](const FixtureTree& t)
         {
             // Two EDIDs for one screen: the generic name is expected even though both carry the
             // same name.
             sysinfo::testing::addMonitor(t, "card0-DP-1", "DELL U2415");
             sysinfo::testing::addMonitor(t, "card0-DP-2", "DELL U2415");
         },
         "Generic PnP Display"},
    };
    for (const Case& c : cases)
    {
        // Every row gets a new tree and store, so no monitor carries over to the next.
        const sysinfo::Store store = collectDisplays(c.writeMonitors);
        EXPECT_EQ(store.getInt("display/count"), 1) << c.what;
        EXPECT_EQ(store.getLong("display/0/res/x"), 1920) << c.what;
        EXPECT_EQ(store.getLong("display/0/res/y"), 1080) << c.what;
        EXPECT_EQ(store.getString("display/0/minor"), "1920x1080") << c.what;
        EXPECT_EQ(store.getString("display/0/major"), c.name) << c.what;
    }
}

TEST(Displays, NoDisplayMeansNoMonitor)
{
    FixtureTree tree;
    // The EDID is there to show that monitor files alone do not add a display.
    sysinfo::testing::addMonitor(tree, "card0-DP-1", "DELL U2415");
    sysinfo::setCollectorSettings({tree.root(), ""});
    sysinfo::Store store;
    testing::internal::CaptureStdout();
    sysinfo::collectDisplays(store);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(store.getInt("display/count"), 0);
    EXPECT_FALSE(store.has("display/0/major"));
}

} // namespace
