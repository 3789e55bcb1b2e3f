/*
 * Checks that a ScreenSaverInhibitor asks the session bus's screen saver to hold off and withdraws
 * the request when it is destroyed. A FakeScreenSaverBus plays the other side on a private bus and
 * records the calls, so the desktop's own screen saver is not involved. Further cases cover a bus
 * without a screen saver, no bus at all, and where the bus address is taken from.
 */
#include "platform/guard/ScreenSaverInhibitor.h"

#include "platform/guard/testing/FakeScreenSaverBus.h"
#include "platform/guard/testing/FixtureTree.h"
#include "zu/testing/ScopedEnv.h"

#include <cstdlib>
#include <gtest/gtest.h>

using guard::ScreenSaverInhibitor;
using guard::testing::FakeScreenSaverBus;
using guard::testing::FixtureTree;
using zutest::ScopedEnv;

TEST(ScreenSaverInhibitor, HoldsTheRequestUntilDestroyed)
{
    // Declared before the bus, so that the folder with the bus's configuration and socket is
    // removed only after the bus has been shut down.
    FixtureTree folder;
    FakeScreenSaverBus bus(folder.root());
    ASSERT_FALSE(bus.address().empty()) << "no private session bus: dbus-daemon did not start";

    auto request = ScreenSaverInhibitor::create("Corvane", "Performance Measurement", bus.address());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->cookie(), FakeScreenSaverBus::cookie);
    const auto calls = bus.inhibitCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "Corvane");
    EXPECT_EQ(calls[0].second, "Performance Measurement");
    // Nothing may be released while the request object is still alive.
    EXPECT_TRUE(bus.unInhibitCalls().empty());

    request.reset();
    // The release is handled on the fake's own thread, so the test waits for it instead of reading
    // the list straight away.
    EXPECT_EQ(bus.waitForUnInhibit(), FakeScreenSaverBus::cookie);
}

TEST(ScreenSaverInhibitor, NoRequestWithoutAScreenSaverOnTheBus)
{
    FixtureTree folder;
    // The bus itself answers here, but nobody owns the screen-saver name on it.
    FakeScreenSaverBus bus(folder.root(), false);
    ASSERT_FALSE(bus.address().empty()) << "no private session bus: dbus-daemon did not start";
    EXPECT_FALSE(ScreenSaverInhibitor::create("Corvane", "Performance Measurement", bus.address()));
}

TEST(ScreenSaverInhibitor, NoRequestWhenNoBusAnswers)
{
    FixtureTree folder;
    // The path lies in a fresh folder, so no socket can exist there.
    EXPECT_FALSE(ScreenSaverInhibitor::create("Corvane", "Performance Measurement",
                                              "unix:path=" + folder.root() + "/no-bus"));
}

TEST(ScreenSaverInhibitor, SessionBusAddressFromTheEnvironmentOrTheUserSocket)
{
    FixtureTree folder;
    {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
        EXPECT_EQ(ScreenSaverInhibitor::sessionBusAddress(), "unix:path=/run/user/1000/bus");
    }
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    {
        // The runtime folder exists but holds no bus socket, so no address may be derived from it.
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder.root().c_str());
        EXPECT_FALSE(ScreenSaverInhibitor::sessionBusAddress());
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_FALSE(ScreenSaverInhibitor::sessionBusAddress());
}
