#pragma once

#include "platform/guard/DisplayTimeouts.h"
#include "platform/guard/ScreenList.h"
#include "platform/guard/ScreenSaverInhibitor.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The display brightness as the backlight reports it, all zero when nothing was read.
struct BrightnessInfo
{
    unsigned current = 0;
    // The first and the last supported level.
    unsigned minimum = 0;
    unsigned maximum = 0;
    std::vector<unsigned> levels;
};

// Answer of the monitor identification query; -1 everywhere until it is made.
struct MonitorIdInfo
{
    static constexpr int maxMonitors = 9;
    int count = -1;
    std::array<int, maxMonitors> nameLengths{-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Where the guard finds the machine; the defaults are this machine's own. Tests hand
// in fixture trees, a private bus and monitor lists of their own.
struct TestModeEnvironment
{
    // Root of the /sys tree with the backlights.
    std::string root = "/";
    // The X display whose timeouts are managed; empty means $DISPLAY.
    std::string xDisplay;
    // The bus of the screen saver; empty means this login's session bus.
    std::string sessionBus;
    std::function<std::optional<std::vector<guard::MonitorInfo>>()> monitors = guard::listMonitors;
};

// Keeps the machine from dimming, blanking, sleeping or showing a screen saver while
// tests run, and puts everything back afterwards. GUI thread only.
class TestMode
{
public:
    enum Flag
    {
        Timeouts = 1,
        PowerRequests = 2,
        HideCursor = 4,
        Brightness = 8
    };

    explicit TestMode(TestModeEnvironment environment = {});
    // Puts back what a run changed, also when no run took place.
    ~TestMode();
    TestMode(const TestMode&) = delete;
    TestMode& operator=(const TestMode&) = delete;

    static TestMode* instance();

    void configure(const std::string& logsPath, int flags);
    void saveSystemState();
    void enter();
    void leave();

    void setPowerRequests(bool clear);
    void saveTimeouts();
    void setTimeouts(bool restore);
    void showCursor(bool show);
    void readBrightness();
    void setBrightness(double fraction);
    void restoreBrightness();
    void openHiddenConsole();
    void closeHiddenConsole();
    bool checkPrimaryDisplay();

    bool isActive() const { return active; }
    int getFlags() const { return flags; }
    const std::string& getLogsPath() const { return logsPath; }
    bool isBrightnessChanged() const { return brightnessChanged; }
    const BrightnessInfo& savedBrightness() const { return brightness; }
    bool holdsPowerRequest() const { return powerRequest != nullptr; }

    // The level a fraction of the maximum comes to on the supported levels.
    static unsigned brightnessValueFor(const BrightnessInfo& info, double fraction);

private:
    struct SavedTimeouts
    {
        std::optional<guard::LowPowerTimeouts> lowPower;
        std::optional<int> powerOff;
        std::optional<int> screenSaver;
    };

    BrightnessInfo queryBrightness() const;
    MonitorIdInfo queryMonitorIds() const;

    TestModeEnvironment environment;
    guard::DisplayTimeouts displayTimeouts;

    bool active = false;
    bool brightnessChanged = false;
    int flags = 0;
    std::string logsPath;

    SavedTimeouts timeouts;
    std::unique_ptr<guard::ScreenSaverInhibitor> powerRequest;
    BrightnessInfo brightness;
};
