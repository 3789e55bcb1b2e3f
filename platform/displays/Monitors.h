#pragma once

#include <optional>
#include <string>
#include <vector>

// The monitors of an X display as Windows' monitor enumeration gives them, read through RandR on
// a connection of our own, so any thread may ask.
namespace displays
{

// A monitor's place on the virtual desktop, in pixels; right and bottom are exclusive.
struct MonitorRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The display's monitors in RandR's order; none when the display cannot be opened (or the name is empty).
std::vector<MonitorRect> monitors(const std::string& displayName);

// The position of RandR's primary output among the screen's outputs; nothing when no output is
// primary or the display cannot be opened.
std::optional<int> primaryOutputIndex(const std::string& displayName);

// The first top-level window the display reports; 0 when there is none.
unsigned long firstTopLevelWindow(const std::string& displayName);

} // namespace displays
