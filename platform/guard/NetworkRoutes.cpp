/*
 * Tells whether the machine has a working IPv4 default route by combining the kernel's routing
 * table with interface states from sysfs. hasDefaultRoute scans the table line by line and stops
 * at the first default route whose interface is up and not a loopback. The interface name found in
 * the table is the key to the sysfs files that the two interface checks read.
 */
#include "platform/guard/NetworkRoutes.h"

#include <charconv>
#include <sstream>

namespace guard
{

namespace
{
// Interface and route flags as the kernel writes them.
constexpr unsigned long interfaceUp = 0x1;
constexpr unsigned long interfaceLoopback = 0x8;
constexpr unsigned long routeUp = 0x1;
const std::string anyAddress = "00000000";

// Takes both spellings the kernel uses, "0x1003" in sysfs and "0003" in the route table. The whole
// text must be hexadecimal, so "12g" gives nothing.
std::optional<unsigned long> parseHex(std::string text)
{
    // from_chars does not accept a prefix in base 16; it would stop at the "x".
    if (text.rfind("0x", 0) == 0)
        text.erase(0, 2);
    unsigned long value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, 16);
    if (text.empty() || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// One line of the table: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
bool isDefaultRouteLine(const std::string& line, std::string& interface)
{
    std::istringstream fields(line);
    std::string destination, gateway, flags, refCount, use, metric, mask;
    // A line with fewer than eight fields fails the extraction and is passed over.
    if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
        return false;
    const auto routeFlags = parseHex(flags);
    // Destination and mask must both be zero, since a zero destination with a longer mask covers
    // only part of the addresses. Flags "0003" contain the up bit and pass; "0002" does not.
    return destination == anyAddress && mask == anyAddress && routeFlags && (*routeFlags & routeUp);
}
} // namespace

NetworkRoutes::NetworkRoutes(std::string root) : tree(std::move(root)) {}

bool NetworkRoutes::hasDefaultRoute() const
{
    const auto table = tree.readText("proc/net/route");
    if (!table)
        return false;
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line))
    {
        std::string interface;
        // The text check runs first, so interface files are read only for lines that are default
        // routes.
        if (isDefaultRouteLine(line, interface) && !isLoopback(interface) && isInterfaceUp(interface))
            return true;
    }
    return false;
}

bool NetworkRoutes::isInterfaceUp(const std::string& name) const
{
    const auto state = tree.readText("sys/class/net/" + name + "/operstate");
    // An unreadable state compares unequal to both "up" and "unknown", so such an interface counts
    // as down.
    if (state == "up")
        return true;
    // Tunnels and point-to-point links cannot tell their carrier; their
    // administrative state has to do.
    const auto flags = interfaceFlags(name);
    return state == "unknown" && flags && (*flags & interfaceUp);
}

bool NetworkRoutes::isLoopback(const std::string& name) const
{
    const auto flags = interfaceFlags(name);
    // Flags 0x9 contain the loopback bit 0x8. When the flags cannot be read, the usual name
    // decides.
    return flags ? (*flags & interfaceLoopback) != 0 : name == "lo";
}

std::optional<unsigned long> NetworkRoutes::interfaceFlags(const std::string& name) const
{
    const auto text = tree.readText("sys/class/net/" + name + "/flags");
    return text ? parseHex(*text) : std::nullopt;
}

} // namespace guard
