#pragma once

#include <memory>
#include <optional>
#include <string>

namespace guard
{

// The display's low-power stages before it is switched off, in seconds (0 = never).
struct LowPowerTimeouts
{
    int standby = 0;
    int suspend = 0;
};

// The X server's screen-saver timeout and its DPMS timeouts. Each call opens a
// connection of its own; without an X display (or without DPMS) nothing is read
// and nothing is written.
class DisplayTimeouts
{
public:
    // An empty name means the display of $DISPLAY.
    explicit DisplayTimeouts(std::string displayName = {});

    std::optional<LowPowerTimeouts> lowPowerTimeouts() const;
    std::optional<int> powerOffTimeout() const;
    std::optional<int> screenSaverTimeout() const;

    bool setLowPowerTimeouts(const LowPowerTimeouts& timeouts) const;
    bool setPowerOffTimeout(int seconds) const;
    bool setScreenSaverTimeout(int seconds) const;

private:
    std::string displayName;
};

} // namespace guard
