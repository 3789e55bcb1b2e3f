#pragma once

#include <optional>
#include <string>
#include <vector>

namespace guard
{

// One display monitor as the desktop lists it.
struct MonitorInfo
{
    // "DISPLAY" and the monitor's place in the desktop's order, counted from 1.
    std::string deviceName;
    bool primary = false;
    // The model name the monitor reports (EDID); built-in panels usually report none.
    std::string friendlyName;
};

// The monitors of Qt's screen list, the primary one first (GUI thread only).
// Nothing when there is no GUI application or it has no screen.
std::optional<std::vector<MonitorInfo>> listMonitors();

} // namespace guard
