/*
 * Converts between the kernel's raw backlight values and percentages, scaling by the maximum each
 * backlight reports. Both query and setFirst walk the sorted folder list and pass over entries
 * without a positive maximum. Readings come through SysfsTree, while the write goes straight to
 * the path that SysfsTree joins. Nothing is cached, so each call works on the files as they are at
 * that moment.
 */
#include "platform/guard/Backlight.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace guard
{

namespace
{
const std::string backlightFolder = "sys/class/backlight/";
constexpr unsigned fullPercent = 100;

// The kernel's brightness file is the machine's setting, no file of ours: written in place, as
// the kernel takes it.
bool writeKernelValue(const std::string& path, long long value)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << value << '\n';
    // The stream buffers the number, so a refusal by the kernel shows in the stream's state only
    // after the flush.
    out.flush();
    return bool(out);
}

std::vector<unsigned> percentLevels()
{
    std::vector<unsigned> levels(fullPercent + 1);
    for (unsigned level = 0; level <= fullPercent; ++level)
        levels[level] = level;
    return levels;
}
} // namespace

Backlight::Backlight(std::string root) : tree(std::move(root)) {}

std::vector<BacklightReading> Backlight::query() const
{
    std::vector<BacklightReading> readings;
    for (const std::string& name : tree.list(backlightFolder).value_or(std::vector<std::string>{}))
    {
        const std::string folder = backlightFolder + name + '/';
        const auto maximum = tree.readInteger(folder + "max_brightness");
        // The level the hardware reports comes first; the requested level stands in where that
        // file gives no number.
        auto current = tree.readInteger(folder + "actual_brightness");
        if (!current)
            current = tree.readInteger(folder + "brightness");
        if (!maximum || *maximum <= 0 || !current || *current < 0)
            continue;
        // 300 of a maximum of 400 gives 0.75 and so 75; a level above the maximum is held at 100.
        const double fraction = std::min(1.0, double(*current) / double(*maximum));
        readings.push_back({unsigned(std::lround(fraction * fullPercent)), percentLevels()});
    }
    return readings;
}

bool Backlight::setFirst(unsigned percent) const
{
    for (const std::string& name : tree.list(backlightFolder).value_or(std::vector<std::string>{}))
    {
        const std::string folder = backlightFolder + name + '/';
        // The first entry with a positive maximum settles the result; later backlights are not
        // tried if it fails.
        const auto maximum = tree.readInteger(folder + "max_brightness");
        if (!maximum || *maximum <= 0)
            continue;
        // Never create a file the kernel did not offer.
        if (!tree.readText(folder + "brightness"))
            return false;
        // Percentages above 100 count as 100. With a maximum of 937, 50 percent is 468.5 and is
        // written as 469.
        const double fraction = std::min(percent, fullPercent) / double(fullPercent);
        return writeKernelValue(tree.path(folder + "brightness"), std::llround(fraction * double(*maximum)));
    }
    return false;
}

} // namespace guard
