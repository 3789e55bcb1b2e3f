/*
 * Reads and changes the X server's power-saving and screen-saver timeouts over a short-lived
 * connection per call. The DPMS setters go through updateDpms, which reads the three stages, lets
 * a callback alter some and writes all three back; the screen saver follows the same
 * read-then-write pattern with its own four values. Xlib reports a refused request later through a
 * process-wide handler, so writes run under an ErrorTrap that must be asked before it goes out of
 * scope.
 */
#include "platform/guard/DisplayTimeouts.h"

#include "platform/x11/DisplayConnection.h"

#include <X11/extensions/dpms.h>

namespace guard
{

namespace
{
using x11::DisplayConnection;
using x11::openDisplay;

struct DpmsValues
{
    CARD16 standby = 0;
    CARD16 suspend = 0;
    CARD16 off = 0;
};

bool hasDpms(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    return DPMSQueryExtension(display, &eventBase, &errorBase);
}

// The extension is queried first, so a server without DPMS yields nothing rather than three zeros.
std::optional<DpmsValues> readDpms(Display* display)
{
    DpmsValues values;
    if (!hasDpms(display) || !DPMSGetTimeouts(display, &values.standby, &values.suspend, &values.off))
        return std::nullopt;
    return values;
}

bool writeDpms(Display* display, const DpmsValues& values)
{
    if (!DPMSSetTimeouts(display, values.standby, values.suspend, values.off))
        return false;
    // Waits until the server has handled the request, so that an error it raises has arrived by
    // the time this returns.
    XSync(display, False);
    return true;
}

// Fits seconds into the protocol's 16-bit field: 70000 becomes 65535, and a negative value becomes
// 0, which turns the stage off.
CARD16 dpmsSeconds(int seconds)
{
    return CARD16(seconds < 0 ? 0 : seconds > 0xFFFF ? 0xFFFF : seconds);
}

// Protocol errors (a refused value) must not end the program.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display) : display(display)
    {
        // Errors of earlier requests are delivered to the previous handler here, before this trap
        // starts to listen.
        XSync(display, False);
        failed = false;
        previous = XSetErrorHandler(&ErrorTrap::onError);
    }
    ~ErrorTrap() { XSetErrorHandler(previous); }

    // Requests are queued and errors come back asynchronously; without the round trip the flag
    // could still be false for a request about to be refused.
    bool sawError()
    {
        XSync(display, False);
        return failed;
    }

private:
    static int onError(Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }

    Display* display;
    XErrorHandler previous = nullptr;
    // Static because Xlib calls a plain function without user data. The flag is shared by all
    // traps, and the constructor resets it.
    static inline bool failed = false;
};
// Every DPMS stage with the others as they are: the server takes the three at once.
template <typename Change> bool updateDpms(const std::string& displayName, Change change)
{
    const DisplayConnection display = openDisplay(displayName);
    if (!display)
        return false;
    auto values = readDpms(display.get());
    if (!values)
        return false;
    // The callback changes only its own stages; the rest go back as just read. The server refuses
    // nonzero timeouts that are out of order, such as a standby longer than suspend, and the trap
    // turns that into false.
    change(*values);
    // Declared after the connection, so the old handler is restored before the connection closes.
    ErrorTrap trap(display.get());
    return writeDpms(display.get(), *values) && !trap.sawError();
}

std::optional<DpmsValues> currentDpms(const std::string& displayName)
{
    const DisplayConnection display = openDisplay(displayName);
    // An unopened display and a server without DPMS look the same to the caller: no value.
    return display ? readDpms(display.get()) : std::nullopt;
}
} // namespace

DisplayTimeouts::DisplayTimeouts(std::string displayName) : displayName(std::move(displayName)) {}

std::optional<LowPowerTimeouts> DisplayTimeouts::lowPowerTimeouts() const
{
    const auto values = currentDpms(displayName);
    if (!values)
        return std::nullopt;
    return LowPowerTimeouts{values->standby, values->suspend};
}

std::optional<int> DisplayTimeouts::powerOffTimeout() const
{
    const auto values = currentDpms(displayName);
    if (!values)
        return std::nullopt;
    return int(values->off);
}

// The screen saver is part of the core X protocol, so this works without DPMS; only a missing
// display gives nothing.
std::optional<int> DisplayTimeouts::screenSaverTimeout() const
{
    const DisplayConnection display = openDisplay(displayName);
    if (!display)
        return std::nullopt;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(display.get(), &timeout, &interval, &preferBlanking, &allowExposures);
    return timeout;
}

bool DisplayTimeouts::setLowPowerTimeouts(const LowPowerTimeouts& timeouts) const
{
    return updateDpms(displayName,
                      [&](DpmsValues& values)
                      {
                          values.standby = dpmsSeconds(timeouts.standby);
                          values.suspend = dpmsSeconds(timeouts.suspend);
                      });
}

bool DisplayTimeouts::setPowerOffTimeout(int seconds) const
{
    return updateDpms(displayName, [&](DpmsValues& values) { values.off = dpmsSeconds(seconds); });
}

bool DisplayTimeouts::setScreenSaverTimeout(int seconds) const
{
    const DisplayConnection display = openDisplay(displayName);
    if (!display)
        return false;
    // The set request takes all four values at once, so the current ones are fetched to be handed
    // back.
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(display.get(), &timeout, &interval, &preferBlanking, &allowExposures);
    ErrorTrap trap(display.get());
    // Only the timeout changes; the cycle interval and the blanking choice stay.
    XSetScreenSaver(display.get(), seconds, interval, preferBlanking, allowExposures);
    return !trap.sawError();
}

} // namespace guard
