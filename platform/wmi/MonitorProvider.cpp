#include "platform/wmi/Providers.h"

#include <cstdint>

namespace wmi::providers
{

namespace
{

constexpr size_t edidBlockSize = 128;
// The four 18-byte descriptors of the base block.
constexpr size_t firstDescriptor = 54;
constexpr size_t descriptorSize = 18;
constexpr size_t descriptorCount = 4;
// A display descriptor starts with three zero bytes; its tag follows.
constexpr uint8_t monitorNameTag = 0xFC;
constexpr size_t descriptorTextOffset = 5;
constexpr size_t descriptorTextSize = 13;

// The monitor name descriptor's text: ends at a line feed, padded with blanks.
std::optional<std::string> monitorName(const std::vector<uint8_t>& edid)
{
    if (edid.size() < edidBlockSize)
        return std::nullopt;
    for (size_t i = 0; i < descriptorCount; ++i)
    {
        const uint8_t* descriptor = edid.data() + firstDescriptor + i * descriptorSize;
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0 || descriptor[3] != monitorNameTag)
            continue;
        std::string name;
        for (size_t c = 0; c < descriptorTextSize; ++c)
        {
            const uint8_t byte = descriptor[descriptorTextOffset + c];
            if (byte == '\n')
                break;
            name += char(byte);
        }
        name.erase(name.find_last_not_of(' ') + 1);
        return name;
    }
    return std::nullopt;
}

// WmiMonitorID's form: the name as a zero-padded array of code units and its length.
ResultObject monitorId(const std::optional<std::string>& name)
{
    ResultObject object;
    if (!name || name->empty())
    {
        object.set("UserFriendlyNameLength", Variant::ofInt32(0));
        return object;
    }
    std::vector<int32_t> units(descriptorTextSize, 0);
    for (size_t i = 0; i < name->size() && i < units.size(); ++i)
        units[i] = uint8_t((*name)[i]);
    object.set("UserFriendlyNameLength", Variant::ofInt32(int32_t(units.size())));
    object.set("UserFriendlyName", Variant::ofArray(std::move(units)));
    return object;
}

} // namespace

ResultSet monitorIds(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& entry : tree.list("sys/class/drm").value_or(std::vector<std::string>{}))
    {
        // Connectors are named card<N>-<connector>; the cards themselves have no status.
        const std::string folder = "sys/class/drm/" + entry + "/";
        if (entry.find('-') == std::string::npos ||
            tree.readText(folder + "status").value_or("") != "connected")
            continue;
        results.push_back(monitorId(monitorName(tree.readBytes(folder + "edid"))));
    }
    return results;
}

} // namespace wmi::providers
