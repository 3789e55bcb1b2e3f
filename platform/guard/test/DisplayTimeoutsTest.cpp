/*
 * Writes the X server's screen-saver and DPMS timeouts through DisplayTimeouts and reads them back
 * from the live display. The two cases that change settings first take the DisplaySettingsLock,
 * then open a DesktopClient, and only then create the object under test, so that other tests stay
 * out and the server keeps its state throughout. Both put the values they found back as their last
 * writes. The remaining case names a display of its own and expects every read and write to fail.
 */
#include "platform/guard/DisplayTimeouts.h"

#include "platform/guard/testing/DisplaySettingsLock.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>

using guard::DisplayTimeouts;

namespace
{
// An empty DISPLAY counts as unset, as it names no server.
bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Asked of the server directly, so that a failing read of the timeouts is not taken for a missing extension.
bool serverHasDpms()
{
    // The deleter also runs at the return, after the query; unique_ptr skips it when the display
    // could not be opened and the pointer is null.
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    int opcode = 0, firstEvent = 0, firstError = 0;
    return display && XQueryExtension(display.get(), "DPMS", &opcode, &firstEvent, &firstError);
}

// The X server forgets its settings when its last client leaves; a desktop always
// has clients, the bare virtual display of a test does not.
class DesktopClient
{
public:
    // Declared before the DisplayTimeouts in each case, so this connection is closed after that
    // object is gone, and before the lock is released.
    DesktopClient() : display(XOpenDisplay(nullptr), &XCloseDisplay) {}

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display;
};
} // namespace

TEST(DisplayTimeouts, ScreenSaverTimeoutIsWrittenAndReadBack)
{
    ASSERT_TRUE(hasDisplay()) << "needs an X display, and DISPLAY is unset";
    const guard::testing::DisplaySettingsLock lock;
    const DesktopClient client;
    const DisplayTimeouts timeouts;
    const auto original = timeouts.screenSaverTimeout();
    ASSERT_TRUE(original);
    // 0 turns the screen saver's timeout off, 321 is an arbitrary value to recognise, and the
    // original comes last so that the loop itself restores it.
    for (int seconds : {0, 321, *original})
    {
        ASSERT_TRUE(timeouts.setScreenSaverTimeout(seconds));
        // Compares an optional with a number, so a read that fails is unequal and fails the case
        // too.
        EXPECT_EQ(timeouts.screenSaverTimeout(), seconds);
    }
}

TEST(DisplayTimeouts, DpmsStagesAreWrittenAndReadBack)
{
    ASSERT_TRUE(hasDisplay()) << "needs an X display, and DISPLAY is unset";
    const guard::testing::DisplaySettingsLock lock;
    const DesktopClient client;
    const DisplayTimeouts timeouts;
    // Asked only once the lock and the client are in place; the skip leaves the test body before
    // any setting has been changed.
    if (!serverHasDpms())
        GTEST_SKIP() << "the X server has no DPMS: a virtual display (Xvfb) drives no monitor to power down";
    const auto lowPower = timeouts.lowPowerTimeouts();
    const auto powerOff = timeouts.powerOffTimeout();
    ASSERT_TRUE(lowPower && powerOff);

    // The server refuses nonzero DPMS timeouts that are not in the order standby, suspend, off,
    // while a zero is exempt. Clearing the first two stages lets the power-off time change freely.
    ASSERT_TRUE(timeouts.setLowPowerTimeouts({0, 0}));
    ASSERT_TRUE(timeouts.setPowerOffTimeout(0));
    EXPECT_EQ(timeouts.lowPowerTimeouts()->standby, 0);
    EXPECT_EQ(timeouts.lowPowerTimeouts()->suspend, 0);
    EXPECT_EQ(timeouts.powerOffTimeout(), 0);

    ASSERT_TRUE(timeouts.setLowPowerTimeouts({300, 400}));
    ASSERT_TRUE(timeouts.setPowerOffTimeout(500));
    EXPECT_EQ(timeouts.lowPowerTimeouts()->standby, 300);
    EXPECT_EQ(timeouts.lowPowerTimeouts()->suspend, 400);
    EXPECT_EQ(timeouts.powerOffTimeout(), 500);

    // Restoring needs the same detour: with 300 and 400 still set, an original power-off time of,
    // say, 200 would be out of order and refused. With the stages at 0 it is accepted, and the
    // original stages then fit below it.
    ASSERT_TRUE(timeouts.setLowPowerTimeouts({0, 0}));
    ASSERT_TRUE(timeouts.setPowerOffTimeout(*powerOff));
    ASSERT_TRUE(timeouts.setLowPowerTimeouts(*lowPower));
    EXPECT_EQ(timeouts.lowPowerTimeouts()->standby, lowPower->standby);
    EXPECT_EQ(timeouts.powerOffTimeout(), powerOff);
}

TEST(DisplayTimeouts, WithoutADisplayNothingIsReadOrWritten)
{
    // The display is named explicitly, so DISPLAY plays no part; no shared setting is changed, and
    // so no lock is taken.
    const DisplayTimeouts timeouts(":4711");
    EXPECT_FALSE(timeouts.screenSaverTimeout());
    EXPECT_FALSE(timeouts.lowPowerTimeouts());
    EXPECT_FALSE(timeouts.powerOffTimeout());
    EXPECT_FALSE(timeouts.setScreenSaverTimeout(0));
    EXPECT_FALSE(timeouts.setLowPowerTimeouts({0, 0}));
    EXPECT_FALSE(timeouts.setPowerOffTimeout(0));
}
