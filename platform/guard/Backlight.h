#pragma once

#include "platform/guard/SysfsTree.h"

#include <string>
#include <vector>

namespace guard
{

// One display backlight, in percent of its maximum like a monitor's brightness
// control: current level and the supported levels 0 to 100.
struct BacklightReading
{
    unsigned current = 0;
    std::vector<unsigned> levels;
};

// The backlights of /sys/class/backlight below a root folder.
class Backlight
{
public:
    explicit Backlight(std::string root = "/");

    // Every backlight in name order; empty when there is none.
    std::vector<BacklightReading> query() const;
    // Sets the first backlight to a percentage; false when there is none or the
    // kernel refuses the write (it usually needs extra permissions).
    bool setFirst(unsigned percent) const;

private:
    SysfsTree tree;
};

} // namespace guard
