/*
 * Drives a TestMode guard through configure, enter and leave, and checks what it changes on the
 * machine and puts back. configure reads and saves the present values, enter and setBrightness
 * apply what the flags allow, and leave restores it. The brightness files and the session bus come
 * from a TestModeEnvironment built on a fixture folder. The screen-saver cases change the timeout
 * of a real X server and watch it over a second connection, so they hold a lock and restore the
 * value afterwards.
 */
#include "qtuimodule/common/services/TestMode.h"

#include "platform/guard/testing/DisplaySettingsLock.h"
#include "platform/guard/testing/FakeScreenSaverBus.h"
#include "platform/guard/testing/FixtureTree.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>
// After gtest and Qt: Xlib defines macros (None, Bool) that they use as names.
#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>

using guard::MonitorInfo;
using guard::testing::DisplaySettingsLock;
using guard::testing::FakeScreenSaverBus;
using guard::testing::FixtureTree;

namespace
{
bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Reads the X server's screen-saver timeout on a connection of the test's own,
// which also keeps the server from resetting its settings between the guard's calls.
class XScreenSaver
{
public:
    XScreenSaver() : display(XOpenDisplay(nullptr), &XCloseDisplay) {}

    bool isOpen() const { return display != nullptr; }

    int timeout() const
    {
        int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
        XGetScreenSaver(display.get(), &timeout, &interval, &preferBlanking, &allowExposures);
        return timeout;
    }

    // XSetScreenSaver takes all four settings at once, so the other three are read first and
    // passed back unchanged.
    void setTimeout(int seconds) const
    {
        int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
        XGetScreenSaver(display.get(), &timeout, &interval, &preferBlanking, &allowExposures);
        XSetScreenSaver(display.get(), seconds, interval, preferBlanking, allowExposures);
        // Waits until the server has handled the request; otherwise the guard, on its own
        // connection, could still read the old timeout.
        XSync(display.get(), 0);
    }

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display;
};

// Cases on the virtual display; the display's timeout is put back as the case found it.
class TestModeOnDisplay : public ::testing::Test
{
protected:
    // If an ASSERT stops this early, original stays empty; TearDown still runs and then leaves the
    // server's timeout alone.
    void SetUp() override
    {
        ASSERT_TRUE(hasDisplay()) << "needs an X display, and DISPLAY is unset";
        ASSERT_TRUE(screenSaver.isOpen());
        original = screenSaver.timeout();
    }

    void TearDown() override
    {
        if (original)
            screenSaver.setTimeout(*original);
    }

    // Taken before the display's settings are first read.
    const DisplaySettingsLock lock;
    const XScreenSaver screenSaver;
    // An optional, because 0 is a valid timeout (screen saver off) and has to be restored as well.
    std::optional<int> original;
    FixtureTree fixture;
};

// The bus address names a socket that nothing here creates, so connecting fails instead of
// reaching the desktop's own bus.
TestModeEnvironment environmentWithoutBus(const FixtureTree& fixture)
{
    TestModeEnvironment environment;
    environment.root = fixture.root();
    environment.sessionBus = "unix:path=" + fixture.root() + "/no-bus";
    return environment;
}

// The values are on the panel's own scale: 150 with a maximum of 200 is what the guard reports as
// 75.
void addBacklight(const FixtureTree& fixture, int maximum, int current)
{
    fixture.write("sys/class/backlight/panel/max_brightness", std::to_string(maximum) + "\n");
    fixture.write("sys/class/backlight/panel/actual_brightness", std::to_string(current) + "\n");
    fixture.write("sys/class/backlight/panel/brightness", std::to_string(current) + "\n");
}

std::string panelBrightness(const FixtureTree& fixture)
{
    return fixture.read("sys/class/backlight/panel/brightness");
}

MonitorInfo monitor(const std::string& deviceName, bool primary, const std::string& friendlyName)
{
    return MonitorInfo{deviceName, primary, friendlyName};
}
} // namespace

TEST(TestMode, ConfigureKeepsLogsPathAndFlagsAndReadsTheBrightnessWhateverTheFlags)
{
    FixtureTree fixture;
    addBacklight(fixture, 200, 150);
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure("/tmp/logs", 0);
    EXPECT_EQ(guard.getLogsPath(), "/tmp/logs");
    EXPECT_EQ(guard.getFlags(), 0);
    EXPECT_EQ(guard.savedBrightness().current, 75u);
    EXPECT_EQ(guard.savedBrightness().minimum, 0u);
    EXPECT_EQ(guard.savedBrightness().maximum, 100u);
    EXPECT_FALSE(guard.isActive());
}

TEST_F(TestModeOnDisplay, RunWithTimeoutsAndPowerRequestsZeroesTheScreenSaverAndHoldsTheRequest)
{
    FakeScreenSaverBus bus(fixture.root());
    ASSERT_FALSE(bus.address().empty()) << "no private session bus: dbus-daemon did not start";

    // An unusual value, set before configure, shows that leave restores what was saved and not a
    // default.
    screenSaver.setTimeout(345);
    TestModeEnvironment environment;
    environment.root = fixture.root();
    environment.sessionBus = bus.address();
    TestMode guard(environment);
    guard.configure(fixture.root(), TestMode::Timeouts | TestMode::PowerRequests);
    EXPECT_EQ(screenSaver.timeout(), 345);

    guard.enter();
    EXPECT_TRUE(guard.isActive());
    EXPECT_EQ(screenSaver.timeout(), 0);
    EXPECT_TRUE(guard.holdsPowerRequest());
    ASSERT_EQ(bus.inhibitCalls().size(), 1u);
    EXPECT_EQ(bus.inhibitCalls()[0].second, "Performance Measurement");
    // HideCursor is not among the flags, so no cursor may be overridden.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    guard.leave();
    EXPECT_FALSE(guard.isActive());
    EXPECT_EQ(screenSaver.timeout(), 345);
    EXPECT_FALSE(guard.holdsPowerRequest());
    EXPECT_EQ(bus.waitForUnInhibit(), FakeScreenSaverBus::cookie);
}

// leave does not depend on enter: configure saved 222, the test then set 999, and leave puts 222
// back.
TEST_F(TestModeOnDisplay, LeaveWithoutARunRestoresTheTimeoutSavedAtConfigure)
{
    screenSaver.setTimeout(222);
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure(fixture.root(), TestMode::Timeouts);
    screenSaver.setTimeout(999);
    guard.leave();
    EXPECT_EQ(screenSaver.timeout(), 222);
}

TEST_F(TestModeOnDisplay, TimeoutsThatCouldNotBeReadAreNeitherZeroedNorRestored)
{
    screenSaver.setTimeout(456);
    TestModeEnvironment environment = environmentWithoutBus(fixture);
    // Only the guard is pointed at this display, which is expected not to open; screenSaver still
    // watches the one in DISPLAY.
    environment.xDisplay = ":4711";
    TestMode guard(environment);
    guard.configure(fixture.root(), TestMode::Timeouts);
    guard.enter();
    guard.leave();
    EXPECT_EQ(screenSaver.timeout(), 456);
}

TEST(TestMode, NoPowerRequestWithoutASessionBus)
{
    FixtureTree fixture;
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure(fixture.root(), TestMode::PowerRequests);
    guard.enter();
    EXPECT_FALSE(guard.holdsPowerRequest());
    EXPECT_TRUE(guard.isActive());
    guard.leave();
    EXPECT_FALSE(guard.isActive());
}

TEST(TestMode, HiddenCursorDuringARun)
{
    FixtureTree fixture;
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure(fixture.root(), TestMode::HideCursor);
    guard.enter();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    guard.leave();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Without the Brightness flag setBrightness does nothing, so the file keeps 80. With it, 0.5 of
// the maximum 100 writes 50, and leave writes back the 80 read at configure.
TEST(TestMode, BrightnessIsSetOnlyWithItsFlagAndRestoredOnLeave)
{
    FixtureTree fixture;
    addBacklight(fixture, 100, 80);
    {
        TestMode guard(environmentWithoutBus(fixture));
        guard.configure(fixture.root(), TestMode::Timeouts | TestMode::PowerRequests);
        guard.setBrightness(0.5);
        EXPECT_FALSE(guard.isBrightnessChanged());
        EXPECT_EQ(panelBrightness(fixture), "80\n");
    }
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure(fixture.root(), TestMode::Brightness);
    guard.enter();
    guard.setBrightness(0.5);
    EXPECT_TRUE(guard.isBrightnessChanged());
    EXPECT_EQ(panelBrightness(fixture), "50\n");
    guard.leave();
    EXPECT_FALSE(guard.isBrightnessChanged());
    EXPECT_EQ(panelBrightness(fixture), "80\n");
}

// The backlight appears only after configure, so there is no saved value to go back to and the
// file stays at 80. isBrightnessChanged turns true all the same: it tells that setBrightness was
// accepted, not that the panel was written.
TEST(TestMode, BrightnessNeverReadIsNeverSet)
{
    FixtureTree fixture;
    TestMode guard(environmentWithoutBus(fixture));
    guard.configure(fixture.root(), TestMode::Brightness);
    addBacklight(fixture, 100, 80);
    guard.setBrightness(0.5);
    EXPECT_TRUE(guard.isBrightnessChanged());
    EXPECT_EQ(panelBrightness(fixture), "80\n");
    guard.leave();
    EXPECT_FALSE(guard.isBrightnessChanged());
    EXPECT_EQ(panelBrightness(fixture), "80\n");
}

TEST(TestMode, BrightnessValueOnTheSupportedLevels)
{
    struct Case
    {
        std::vector<unsigned> levels;
        double fraction;
        unsigned expected;
    };
    // The result is the clamped fraction of the maximum, neither moved to a listed level nor
    // raised to the minimum: 0.6 of 40 gives 24, between the levels 20 and 40; 0.5 of 80 gives 40,
    // below the minimum 60; 1.7 counts as 1 and -0.3 as 0.
    const Case cases[] = {
        {{0, 25, 50, 75, 100}, 0.5, 50},
        {{0, 20, 40}, 0.6, 24},
        {{0, 20, 40}, 1.7, 40},
        {{0, 20, 40}, -0.3, 0},
        {{0, 25, 50, 75, 100}, 0.333, 33},
        {{60, 80}, 0.5, 40},
        {{10, 20, 5}, 1.0, 5},
    };
    for (const Case& c : cases)
    {
        BrightnessInfo info;
        info.levels = c.levels;
        info.minimum = c.levels.front();
        // The last level, not the largest, is the maximum: for {10, 20, 5} it is 5, so the
        // fraction 1.0 gives 5.
        info.maximum = c.levels.back();
        EXPECT_EQ(TestMode::brightnessValueFor(info, c.fraction), c.expected) << c.fraction;
    }
}

TEST(TestMode, PrimaryDisplayCheck)
{
    using Monitors = std::optional<std::vector<MonitorInfo>>;
    struct Case
    {
        const char* what;
        Monitors monitors;
        bool expected;
    };
    // The primary has to be DISPLAY1 in every passing case. A single monitor must also lack a
    // model name, while a pair passes with one. A failed enumeration gives false.
    const Case cases[] = {
        {"one built-in panel without a model name", Monitors{{monitor("DISPLAY1", true, "")}}, true},
        {"one monitor with a model name", Monitors{{monitor("DISPLAY1", true, "DELL U2414H")}}, false},
        {"two monitors",
         Monitors{{monitor("DISPLAY1", true, "DELL U2414H"), monitor("DISPLAY2", false, "HP")}}, true},
        {"primary is the second display",
         Monitors{{monitor("DISPLAY1", false, ""), monitor("DISPLAY2", true, "")}}, false},
        {"single primary named 2", Monitors{{monitor("DISPLAY2", true, "")}}, false},
        {"no primary", Monitors{{monitor("DISPLAY1", false, "")}}, false},
        {"enumeration failed", std::nullopt, false},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        TestModeEnvironment environment = environmentWithoutBus(fixture);
        // Stands in for the enumeration of real screens; c is captured by reference, which works
        // because it outlives the guard.
        environment.monitors = [&c] { return c.monitors; };
        TestMode guard(environment);
        EXPECT_EQ(guard.checkPrimaryDisplay(), c.expected) << c.what;
    }
}

TEST(TestMode, PrimaryDisplayCheckOnTheApplicationsScreens)
{
    // Uses the real enumeration, so the expected value is worked out from its result: more than
    // one screen passes, a single one only without a model name.
    const auto monitors = guard::listMonitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    EXPECT_EQ(monitors->front().deviceName, "DISPLAY1");
    EXPECT_TRUE(monitors->front().primary);
    FixtureTree fixture;
    TestMode guard(environmentWithoutBus(fixture));
    // The virtual display's single screen reports no model, like a built-in panel.
    EXPECT_EQ(guard.checkPrimaryDisplay(), monitors->size() > 1 || monitors->front().friendlyName.empty());
}
