#include "cvx/cl/ConfigurationList.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/InfoQuery.h"

#include <CL/cl_ext.h>
#include <algorithm>
#include <cctype>
#include <map>

namespace cvx::cl
{

namespace
{

// The enumeration names no source position of its own.
const char* const enumerationFile = "unknown";
const int enumerationLine = 0;

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isAmdPlatform(const PlatformRecord& platform)
{
    for (const std::string* text : {&platform.name, &platform.vendor})
        if (contains(*text, "AMD") || contains(*text, "Advanced Micro Devices"))
            return true;
    return false;
}

std::string readString(const RuntimeApi& api, cl_device_id device, cl_device_info parameter)
{
    return queryInfoString(api.getDeviceInfo, device, parameter, enumerationFile, enumerationLine);
}

std::vector<cl_device_id> readDeviceIds(const RuntimeApi& api, cl_platform_id platform)
{
    cl_uint count = 0;
    const cl_int status = api.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    // A platform without devices (an installed driver without its hardware) adds no entries.
    if (status == CL_DEVICE_NOT_FOUND)
        return {};
    checkError(status, enumerationFile, enumerationLine);
    std::vector<cl_device_id> devices(count);
    if (count > 0)
        checkError(api.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr),
                   enumerationFile, enumerationLine);
    return devices;
}

DeviceRecord readDevice(const RuntimeApi& api, cl_device_id device, bool needsHostUnifiedMemory)
{
    DeviceRecord record;
    record.device = device;
    record.name = readString(api, device, CL_DEVICE_NAME);
    record.vendor = readString(api, device, CL_DEVICE_VENDOR);
    record.version = readString(api, device, CL_DEVICE_VERSION);
    record.type = queryInfo<cl_device_type>(api.getDeviceInfo, device, CL_DEVICE_TYPE, enumerationFile,
                                            enumerationLine);
    // Asked only where the rules need it: a GPU's type name, or the grouping of a multi-device platform.
    const bool gpu = !(record.type & CL_DEVICE_TYPE_CPU) && (record.type & CL_DEVICE_TYPE_GPU);
    if (gpu || needsHostUnifiedMemory)
        record.hostUnifiedMemory =
            queryInfo<cl_bool>(api.getDeviceInfo, device, CL_DEVICE_HOST_UNIFIED_MEMORY, enumerationFile,
                               enumerationLine) != CL_FALSE;
    return record;
}

DeviceConfiguration singleEntry(const PlatformRecord& platform, int platformIndex, const DeviceRecord& device)
{
    DeviceConfiguration entry;
    entry.name = trimAndCollapse(device.name, " ", whiteSpace);
    entry.vendor = trimAndCollapse(device.vendor, " ", whiteSpace);
    entry.type = deviceTypeName(device.type, device.hostUnifiedMemory);
    entry.platformIndex = platformIndex;
    entry.platform = platform.platform;
    entry.devices = {device.device};
    applyStatusRules(entry, platform, device);
    return entry;
}

// A combined entry is unusable when one member is; it shows the last unusable member's status.
DeviceConfiguration combinedEntry(const std::vector<const DeviceConfiguration*>& members)
{
    DeviceConfiguration entry;
    entry.platformIndex = members.front()->platformIndex;
    entry.platform = members.front()->platform;
    for (const DeviceConfiguration* member : members)
    {
        entry.devices.push_back(member->devices.front());
        if (!member->usable)
        {
            entry.usable = false;
            entry.status = member->status;
        }
    }
    return entry;
}

// Identical devices ("mGPU"), in byte-wise order of their names, then the host-unified group
// ("CPU-iGPU"). Names are the raw device names, before the singles get their vendor prefix.
void appendCombinedEntries(const std::vector<DeviceConfiguration>& singles, const PlatformRecord& platform,
                           std::vector<DeviceConfiguration>& combined)
{
    std::map<std::string, std::vector<const DeviceConfiguration*>> sameName;
    for (const DeviceConfiguration& single : singles)
        sameName[single.name].push_back(&single);
    for (const auto& [name, members] : sameName)
    {
        if (members.size() < 2)
            continue;
        DeviceConfiguration entry = combinedEntry(members);
        entry.name = members.front()->vendor + ": " + name + " (x" + std::to_string(members.size()) + ")";
        entry.type = "mGPU";
        combined.push_back(entry);
    }

    std::vector<const DeviceConfiguration*> unified;
    for (size_t i = 0; i < singles.size(); ++i)
        if (platform.devices[i].hostUnifiedMemory)
            unified.push_back(&singles[i]);
    if (unified.size() < 2)
        return;
    DeviceConfiguration entry = combinedEntry(unified);
    entry.vendor = unified.back()->vendor;
    entry.name = entry.vendor + ": ";
    for (size_t i = 0; i < unified.size(); ++i)
        entry.name += (i > 0 ? " + " : "") + unified[i]->name;
    entry.type = "CPU-iGPU";
    combined.push_back(entry);
}

} // namespace

std::vector<PlatformRecord> readPlatforms(const RuntimeApi& api)
{
    cl_uint count = 0;
    const cl_int status = api.getPlatformIDs(0, nullptr, &count);
    // The loader's answer when no driver is installed: no configurations, not a failure.
    if (status == CL_PLATFORM_NOT_FOUND_KHR || (status == CL_SUCCESS && count == 0))
        return {};
    checkError(status, enumerationFile, enumerationLine);
    std::vector<cl_platform_id> ids(count);
    checkError(api.getPlatformIDs(count, ids.data(), nullptr), enumerationFile, enumerationLine);

    std::vector<PlatformRecord> platforms;
    for (cl_platform_id id : ids)
    {
        PlatformRecord platform;
        platform.platform = id;
        platform.name =
            queryInfoString(api.getPlatformInfo, id, CL_PLATFORM_NAME, enumerationFile, enumerationLine);
        platform.vendor =
            queryInfoString(api.getPlatformInfo, id, CL_PLATFORM_VENDOR, enumerationFile, enumerationLine);
        const std::vector<cl_device_id> devices = readDeviceIds(api, id);
        for (cl_device_id device : devices)
            platform.devices.push_back(readDevice(api, device, devices.size() >= 2));
        platforms.push_back(std::move(platform));
    }
    return platforms;
}

std::vector<PlatformRecord> readPlatforms()
{
    const RuntimeApi* api = runtimeApi();
    return api ? readPlatforms(*api) : std::vector<PlatformRecord>();
}

void applyStatusRules(DeviceConfiguration& entry, const PlatformRecord& platform, const DeviceRecord& device)
{
    const std::string version = trimAndCollapse(device.version, " ", whiteSpace);
    // Every matching rule overwrites the status: the last match wins. A CPU of AMD's own runtime on an
    // Intel processor is refused; other runtimes report the processor's vendor as a matter of course.
    if (isAmdPlatform(platform) && contains(entry.vendor, "GenuineIntel"))
    {
        entry.usable = false;
        entry.status = "STATUS_INTEL_ON_AMD";
    }
    if (contains(version, "OpenCL 1.0"))
    {
        entry.usable = false;
        entry.status = "STATUS_OCL10";
    }
    if (!contains(upperCase(entry.vendor), "NVIDIA") && contains(version, "OpenCL 1.1"))
    {
        entry.usable = false;
        entry.status = "STATUS_OCL_OLDDRIVER";
    }
}

std::vector<DeviceConfiguration> buildConfigurations(const std::vector<PlatformRecord>& platforms)
{
    std::vector<DeviceConfiguration> entries;
    std::vector<DeviceConfiguration> combined;
    for (size_t p = 0; p < platforms.size(); ++p)
    {
        const PlatformRecord& platform = platforms[p];
        std::vector<DeviceConfiguration> singles;
        for (const DeviceRecord& device : platform.devices)
            singles.push_back(singleEntry(platform, static_cast<int>(p), device));
        if (singles.size() >= 2)
            appendCombinedEntries(singles, platform, combined);
        for (DeviceConfiguration& single : singles)
        {
            single.name = single.vendor + ": " + single.name;
            entries.push_back(std::move(single));
        }
    }
    entries.insert(entries.end(), combined.begin(), combined.end());
    return entries;
}

} // namespace cvx::cl

void listConfigurations(std::vector<ConfigInfo>& configs)
{
    for (const cvx::cl::DeviceConfiguration& entry : cvx::cl::buildConfigurations(cvx::cl::readPlatforms()))
        configs.push_back(ConfigInfo{entry.name, entry.type, entry.usable, entry.status});
}

std::vector<ConfigInfo> listConfigurations()
{
    std::vector<ConfigInfo> configs;
    listConfigurations(configs);
    return configs;
}
