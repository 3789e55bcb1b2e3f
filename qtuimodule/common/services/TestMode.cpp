#include "qtuimodule/common/services/TestMode.h"

#include "platform/guard/Backlight.h"
#include "qtuimodule/common/services/HostManagers.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <cmath>

namespace
{
const char* const powerRequestReason = "Performance Measurement";

std::string applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("Corvane") : name.toStdString();
}
} // namespace

TestMode::TestMode(TestModeEnvironment environment)
    : environment(std::move(environment)), displayTimeouts(this->environment.xDisplay)
{
}

TestMode::~TestMode()
{
    leave();
}

TestMode* TestMode::instance()
{
    return QtUI::hostManagers().testMode();
}

void TestMode::configure(const std::string& logsPath, int flags)
{
    this->logsPath = logsPath;
    this->flags = flags;
    saveSystemState();
}

void TestMode::saveSystemState()
{
    saveTimeouts();
    readBrightness();
    powerRequest.reset();
}

void TestMode::enter()
{
    if (flags & PowerRequests)
        setPowerRequests(false);
    if (flags & Timeouts)
    {
        saveTimeouts();
        setTimeouts(false);
    }
    if (flags & HideCursor)
        showCursor(false);
    if (flags & Brightness)
        readBrightness();
    openHiddenConsole();
    active = true;
}

void TestMode::leave()
{
    if (flags & PowerRequests)
        setPowerRequests(true);
    if (flags & Timeouts)
        setTimeouts(true);
    if (flags & HideCursor)
        showCursor(true);
    if (flags & Brightness)
        restoreBrightness();
    closeHiddenConsole();
    active = false;
}

// The screen saver stays away, and with it the blanking and sleep it leads to, for as
// long as the request is held; the desktop drops it should the program die.
void TestMode::setPowerRequests(bool clear)
{
    if (clear)
    {
        powerRequest.reset();
        return;
    }
    powerRequest =
        guard::ScreenSaverInhibitor::create(applicationName(), powerRequestReason, environment.sessionBus);
}

void TestMode::saveTimeouts()
{
    timeouts.lowPower = displayTimeouts.lowPowerTimeouts();
    timeouts.powerOff = displayTimeouts.powerOffTimeout();
    timeouts.screenSaver = displayTimeouts.screenSaverTimeout();
}

// A timeout that could not be read is left alone both ways: zeroing it could not be undone.
void TestMode::setTimeouts(bool restore)
{
    if (timeouts.lowPower)
        displayTimeouts.setLowPowerTimeouts(restore ? *timeouts.lowPower : guard::LowPowerTimeouts{});
    if (timeouts.powerOff)
        displayTimeouts.setPowerOffTimeout(restore ? *timeouts.powerOff : 0);
    if (timeouts.screenSaver)
        displayTimeouts.setScreenSaverTimeout(restore ? *timeouts.screenSaver : 0);
}

void TestMode::showCursor(bool show)
{
    // At exit the application object may be gone already.
    if (!qGuiApp)
        return;
    if (show)
        QGuiApplication::restoreOverrideCursor();
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

BrightnessInfo TestMode::queryBrightness() const
{
    BrightnessInfo info;
    // Every backlight in turn: the last one wins.
    for (const guard::BacklightReading& reading : guard::Backlight(environment.root).query())
    {
        info.current = reading.current;
        info.levels = reading.levels;
        info.minimum = reading.levels.empty() ? 0 : reading.levels.front();
        info.maximum = reading.levels.empty() ? 0 : reading.levels.back();
    }
    return info;
}

void TestMode::readBrightness()
{
    BrightnessInfo info = queryBrightness();
    // Without a backlight the values stay as they were.
    if (!info.levels.empty())
        brightness = std::move(info);
}

unsigned TestMode::brightnessValueFor(const BrightnessInfo& info, double fraction)
{
    const double clamped = std::fmax(0.0, std::fmin(1.0, fraction));
    const auto target = static_cast<unsigned>(std::floor(info.maximum * clamped + 0.5));
    for (unsigned level : info.levels)
    {
        if (level >= target)
            return target;
    }
    return info.maximum;
}

void TestMode::setBrightness(double fraction)
{
    if (!(flags & Brightness))
        return;
    const BrightnessInfo info = brightness;
    // A brightness never read has no scale; setting it would darken the screen.
    if (info.maximum > 0)
        guard::Backlight(environment.root).setFirst(brightnessValueFor(info, fraction));
    brightnessChanged = true;
}

void TestMode::restoreBrightness()
{
    if (!brightnessChanged || !(flags & Brightness))
        return;
    if (brightness.maximum > 0)
        setBrightness(double(brightness.current) / double(brightness.maximum));
    brightnessChanged = false;
}

// A Linux program has no console window that could flash up during a run.
void TestMode::openHiddenConsole() {}

void TestMode::closeHiddenConsole() {}

MonitorIdInfo TestMode::queryMonitorIds() const
{
    MonitorIdInfo info;
    const auto monitors = environment.monitors();
    if (!monitors)
        return info;
    info.count = 0;
    for (const guard::MonitorInfo& monitor : *monitors)
    {
        if (info.count == MonitorIdInfo::maxMonitors)
            break;
        info.nameLengths[info.count++] = int(monitor.friendlyName.size());
    }
    return info;
}

// Before a battery run: the test has to show on the machine's own display.
bool TestMode::checkPrimaryDisplay()
{
    const auto monitors = environment.monitors();
    if (!monitors)
        return false;
    bool primaryIsFirst = false;
    for (const guard::MonitorInfo& monitor : *monitors)
    {
        if (monitor.primary)
            primaryIsFirst = !monitor.deviceName.empty() && monitor.deviceName.back() == '1';
    }
    if (!primaryIsFirst)
        return false;
    if (monitors->size() > 1)
        return true;
    // A single monitor must be a built-in panel, which reports no model name.
    const MonitorIdInfo ids = queryMonitorIds();
    return ids.count <= 1 && ids.nameLengths[0] < 1;
}
