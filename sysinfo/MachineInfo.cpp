/*
 * Gathers a description of the machine (system model, displays, operating system, processors,
 * memory and disks) and saves it in a key-value store. Most sections run in two steps: a query
 * function turns WMI result objects into plain structs, then a write function formats those
 * structs under keys. Displays and the operating system read and store in a single collect
 * function. Processors, displays and disks store a count and then one set of keys per item, built
 * from a zero-based index, while memory is condensed into totals and one line of text. The shared
 * collector settings supply the display name and the root directory to read from.
 */
#include "sysinfo/MachineInfo.h"

#include "platform/guard/SysfsTree.h"
#include "platform/wmi/Queries.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/Keys.h"
#include "sysinfo/Wmi.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/utsname.h>

namespace sysinfo
{

namespace
{

const std::string genericDisplayName = "Generic PnP Display";
const std::string defaultDisplayName = "Default Display";
// queryComputerSystem treats this exact model text as no model at all and uses the system type in
// its place.
const std::string unknownModel = "System Product Name";

// The value of one os-release variable, its quotes and escapes removed.
std::optional<std::string> osReleaseValue(const std::string& text, const std::string& variable)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // Comparing one character past the name takes in the "=", so asking for VERSION does not
        // match a VERSION_ID line. The variable must start the line, and the first match wins.
        if (line.compare(0, variable.size() + 1, variable + "=") != 0)
            continue;
        std::string value = line.substr(variable.size() + 1);
        // Quotes go only when the same character opens and closes the value. The size test keeps a
        // lone quote from counting as both ends. An unquoted value is returned as it stands,
        // backslashes included.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
        {
            std::string unquoted;
            for (size_t i = 1; i + 1 < value.size(); ++i)
            {
                // A backslash is dropped and the character after it is taken literally, so "a\"b"
                // becomes a"b. One standing right before the closing quote has nothing to escape
                // and is kept.
                if (value[i] == '\\' && i + 2 < value.size())
                    ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        return value;
    }
    // Only a variable that is absent ends here. One with nothing after its "=" gives an empty
    // string, so a caller's value_or default does not apply to it.
    return std::nullopt;
}

// What the machine does not report is shown as not available, never guessed.
const std::string notAvailable = "N/A";

// Windows reports DDR3 modules as type 0; the later generations carry their SMBIOS codes.
std::string memoryTypeText(int32_t type)
{
    static const std::map<int32_t, std::string> names = {
        {0, "DDR3"},  {20, "DDR"},   {21, "DDR2"},   {22, "DDR2 FB-DIMM"}, {24, "DDR3"},   {25, "FBD2"},
        {26, "DDR4"}, {27, "LPDDR"}, {28, "LPDDR2"}, {29, "LPDDR3"},       {30, "LPDDR4"}, {32, "HBM"},
        {33, "HBM2"}, {34, "DDR5"},  {35, "LPDDR5"}, {36, "HBM3"}};
    // The range starts at 1 so that type 0 still reaches its DDR3 entry in the table. Codes
    // without an entry, such as 23 or 31, come out as not available.
    if (type >= 1 && type <= 19)
        return "non-DDR memory";
    const auto name = names.find(type);
    return name != names.end() ? name->second : notAvailable;
}

std::string memorySpeedText(int32_t speed)
{
    // Zero also stands for a speed that was not read, because queryMemoryModules starts from 0.
    return speed > 0 ? std::to_string(speed) + " MHz" : notAvailable;
}

std::string memoryGroupText(const MemoryGroup& group)
{
    // Shifting by 30 bits gives whole gibibytes, rounded down; a module below one gibibyte is
    // shown in mebibytes instead. Two modules of 8589934592 bytes can read "2 x 8 Gb DDR4 3200
    // MHz", and one of 536870912 bytes starts "1 x 512 Mb".
    const uint64_t gibibytes = group.capacity >> 30;
    const std::string size =
        gibibytes != 0 ? std::to_string(gibibytes) + " Gb " : std::to_string(group.capacity >> 20) + " Mb ";
    return std::to_string(group.count) + " x " + size + group.typeText + " " + group.speedText;
}

} // namespace

ComputerSystemInfo queryComputerSystem()
{
    ComputerSystemInfo computer;
    WmiConnection connection = wmiQuery(wmi::queries::cimv2Namespace, wmi::queries::computerSystem);
    // The "error" texts mark a failed query. A query that succeeds but yields no object leaves the
    // "N/A" defaults instead. The connection is closed on both paths.
    if (connection.status < 0)
    {
        wmiClose(connection);
        return {"error", "error", "error"};
    }
    while (wmiNext(connection))
    {
        readWmiString(*connection.current, "Manufacturer", computer.manufacturer);
        readWmiString(*connection.current, "Model", computer.model);
        readWmiString(*connection.current, "SystemType", computer.systemType);
    }
    wmiClose(connection);
    // This waits until the loop is done, because the system type must have been read before it can
    // replace the model.
    if (computer.model == unknownModel)
        computer.model = computer.systemType;
    return computer;
}

void writeComputerSystem(const ComputerSystemInfo& computer, Store& store)
{
    store.setString(keys::DEVICE_NAME, computer.model);
    store.setString(keys::DEVICE_MAJOR, computer.manufacturer);
    store.setString(keys::DEVICE_MINOR, computer.model);
}

std::vector<displays::MonitorRect> enumerateMonitors()
{
    return displays::monitors(collectorSettings().displayName);
}

int32_t queryMonitorNames(std::vector<std::string>& names)
{
    WmiConnection connection = wmiQuery(wmi::queries::wmiNamespace, wmi::queries::monitorIds);
    int32_t status = connection.status;
    if (status >= 0)
    {
        // This value stays if the query yields no object, so an empty result is not reported as a
        // failure; collectDisplays notices it by comparing counts. Otherwise the status returned
        // is the one left by the last object.
        status = 1;
        while (wmiNext(connection))
        {
            int32_t length = 0;
            status = readWmiInt32(*connection.current, "UserFriendlyNameLength", length)
                         ? wmi::status::ok
                         : wmi::status::notFound;
            // Both a reported length of zero and an unread length end here. A default name is
            // still added, since each object must contribute exactly one entry.
            if (length == 0)
            {
                names.push_back(defaultDisplayName);
                continue;
            }
            // An unreadable array still takes its place, so names and monitors stay paired.
            const wmi::Variant* units = connection.current->get("UserFriendlyName");
            const bool readable = units && units->type == wmi::VariantType::Int32Array;
            names.push_back(readable ? systemTextFromUnits(units->array) : defaultDisplayName);
            status = wmi::status::ok;
        }
    }
    wmiClose(connection);
    return status;
}

void collectDisplays(Store& store)
{
    const std::vector<displays::MonitorRect> monitors = enumerateMonitors();
    store.setInt(keys::DISPLAY_COUNT, int32_t(monitors.size()));
    std::vector<std::string> names;
    // Names and monitors are matched by position alone, so differing counts make the pairing
    // meaningless and every name is replaced. Two monitors with one name both become "Generic PnP
    // Display". The assignment also guarantees that names[i] exists in the loop below.
    if (queryMonitorNames(names) < 0 || names.size() != monitors.size())
        names.assign(monitors.size(), genericDisplayName);
    for (size_t i = 0; i < monitors.size(); ++i)
    {
        const int32_t index = int32_t(i);
        // Widening to 64 bits before subtracting avoids overflow, and the absolute value makes the
        // order of the edges irrelevant: left -1920 and right 0 give 1920.
        const int64_t width = std::llabs(int64_t(monitors[i].right) - monitors[i].left);
        const int64_t height = std::llabs(int64_t(monitors[i].bottom) - monitors[i].top);
        store.setLong(makeKey(keys::DISPLAY, index, keys::DISPLAY_ITEM_RES_X), width);
        store.setLong(makeKey(keys::DISPLAY, index, keys::DISPLAY_ITEM_RES_Y), height);
        store.setString(makeKey(keys::DISPLAY, index, keys::DISPLAY_ITEM_MINOR),
                        std::to_string(width) + "x" + std::to_string(height));
        store.setString(makeKey(keys::DISPLAY, index, keys::DISPLAY_ITEM_MAJOR), names[i]);
    }
}

ArchitectureTexts architectureTexts(const std::string& machine)
{
    if (machine == "x86_64")
        return {"x64", "64-bit"};
    // Accepts i386 to i686. The length is tested first, so the character accesses stay in range.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.compare(2, 2, "86") == 0)
        return {"x86", "32-bit"};
    // rfind limited to position 0 is a prefix test, so "armv7l" matches. 32-bit and 64-bit ARM
    // share the same texts.
    if (machine.rfind("arm", 0) == 0 || machine == "aarch64")
        return {"ARM", "ARM"};
    return {};
}

void collectOperatingSystem(Store& store)
{
    utsname system{};
    // If uname fails, the empty machine name matches no architecture, both texts stay empty and
    // OS_ARCH is not written.
    const ArchitectureTexts architecture = architectureTexts(uname(&system) == 0 ? system.machine : "");
    if (!architecture.arch.empty())
        store.setString(keys::OS_ARCH, architecture.arch);
    store.setString(keys::OS_SHORT, "linux");
    // An unreadable file becomes empty text, so the lookups below find nothing and fall back to
    // "Linux" and build 0.
    const std::string osRelease =
        guard::SysfsTree(collectorSettings().root).readText("etc/os-release").value_or("");
    const std::string name = systemText(osReleaseValue(osRelease, "PRETTY_NAME").value_or("Linux"));
    store.setString(keys::OS_MAJOR, name + " " + architecture.bits);
    store.setString(keys::OS_NAME, name);
    // The leading number of VERSION_ID ("12", "22.04"); 0 without one.
    store.setInt(keys::OS_BUILD,
                 int32_t(std::atoi(osReleaseValue(osRelease, "VERSION_ID").value_or("0").c_str())));
}

void queryProcessors(std::vector<ProcessorInfo>& processors)
{
    // A value missing from one object keeps the previous object's.
    ProcessorInfo processor;
    // Read through a 32-bit variable because the struct's field is 64 bits wide. It lives outside
    // the callback so that it carries over between objects like the other fields.
    int32_t maxClockSpeed = 0;
    wmiForEach(wmi::queries::cimv2Namespace, wmi::queries::processors,
               [&](const wmi::ResultObject& object)
               {
                   readWmiString(object, "Manufacturer", processor.manufacturer);
                   readWmiString(object, "Name", processor.name);
                   readWmiString(object, "Description", processor.description);
                   readWmiInt32(object, "MaxClockSpeed", maxClockSpeed);
                   readWmiInt32(object, "NumberOfCores", processor.cores);
                   readWmiInt32(object, "NumberOfLogicalProcessors", processor.logicalProcessors);
                   processor.maxClockSpeed = maxClockSpeed;
                   // The vector stores a copy, so reusing the same struct for the next object
                   // leaves earlier entries unchanged.
                   processors.push_back(processor);
               });
}

void writeProcessors(const std::vector<ProcessorInfo>& processors, Store& store)
{
    // Counts processor objects, not cores or threads.
    store.setInt(keys::CPU_COUNT, int32_t(processors.size()));
    for (size_t i = 0; i < processors.size(); ++i)
    {
        const ProcessorInfo& processor = processors[i];
        const int32_t index = int32_t(i);
        store.setString(makeKey(keys::CPU, index, keys::CPU_ITEM_NAME), processor.name);
        store.setInt(makeKey(keys::CPU, index, keys::CPU_ITEM_CORES), processor.cores);
        store.setInt(makeKey(keys::CPU, index, keys::CPU_ITEM_THREADS), processor.logicalProcessors);
        store.setLong(makeKey(keys::CPU, index, keys::CPU_ITEM_FREQUENCY), processor.maxClockSpeed);
        store.setString(makeKey(keys::CPU, index, keys::CPU_ITEM_MAJOR), processor.name);
        store.setString(makeKey(keys::CPU, index, keys::CPU_ITEM_MINOR),
                        "Number of Cores: " + std::to_string(processor.cores) +
                            "  Number of Logical Processors: " + std::to_string(processor.logicalProcessors));
    }
}

void queryMemoryModules(std::vector<MemoryModule>& modules)
{
    // A capacity missing from one module keeps the previous module's; a type or speed the
    // module does not report stays unknown.
    uint64_t capacity = 0;
    wmiForEach(wmi::queries::cimv2Namespace, wmi::queries::memoryModules,
               [&](const wmi::ResultObject& object)
               {
                   readWmiUInt64(object, "Capacity", capacity);
                   int32_t type = 0;
                   int32_t speed = 0;
                   // The flag is needed because 0 is a valid type code: without it, an unread type
                   // would show as DDR3. Speed needs none, since 0 already turns into not
                   // available.
                   const bool typeKnown = readWmiInt32(object, "MemoryType", type);
                   readWmiInt32(object, "Speed", speed);
                   modules.push_back(
                       {typeKnown ? memoryTypeText(type) : notAvailable, memorySpeedText(speed), capacity});
               });
}

MemoryTotals sumMemoryCapacity(const std::vector<MemoryModule>& modules)
{
    MemoryTotals totals;
    for (const MemoryModule& module : modules)
    {
        totals.bytes += module.capacity;
        // Each module is rounded down before adding, so two modules of 1.5 GiB give 2 here while
        // the byte total holds the full 3 GiB.
        totals.gibibytes += module.capacity >> 30;
    }
    return totals;
}

std::vector<MemoryGroup> groupMemoryModules(std::vector<MemoryModule> modules)
{
    std::vector<MemoryGroup> groups;
    for (const MemoryModule& module : modules)
    {
        bool counted = false;
        for (MemoryGroup& group : groups)
        {
            // Modules share a group only if type, speed and capacity all agree. For modules A, A,
            // B the result is B with count 1, then A with count 2.
            if (group.typeText == module.typeText && group.speedText == module.speedText &&
                group.capacity == module.capacity)
            {
                ++group.count;
                counted = true;
                break;
            }
        }
        // New groups go to the front, so the list ends in reverse order of first appearance.
        if (!counted)
            groups.insert(groups.begin(), {module.typeText, module.speedText, module.capacity, 1});
    }
    return groups;
}

void writeMemory(const std::vector<MemoryModule>& modules, Store& store)
{
    const MemoryTotals totals = sumMemoryCapacity(modules);
    // The size is the exact byte total, while the text below uses the per-module rounded sum, so
    // the two can differ.
    store.setLong(keys::MEMORY_SIZE, int64_t(totals.bytes));
    store.setString(keys::MEMORY_MAJOR, std::to_string(totals.gibibytes) + " GB");
    std::string minor;
    // The separator is added only once some text exists, so there is no leading comma, and an
    // empty module list stores an empty text.
    for (const MemoryGroup& group : groupMemoryModules(modules))
        minor += (minor.empty() ? "" : ", ") + memoryGroupText(group);
    store.setString(keys::MEMORY_MINOR, minor);
}

void queryDiskDrives(std::vector<DiskDriveInfo>& disks)
{
    // Each drive is parsed into a fresh struct, so unlike processors, nothing carries over from
    // the previous object.
    wmiForEach(wmi::queries::cimv2Namespace, wmi::queries::diskDrives,
               [&](const wmi::ResultObject& object) { disks.push_back(parseDiskDrive(object)); });
}

DiskDriveInfo parseDiskDrive(const wmi::ResultObject& object)
{
    DiskDriveInfo disk;
    readWmiString(object, "Caption", disk.caption);
    readWmiString(object, "Name", disk.name);
    readWmiString(object, "Description", disk.description);
    readWmiString(object, "DeviceID", disk.deviceId);
    readWmiString(object, "InterfaceType", disk.interfaceType);
    readWmiString(object, "MediaType", disk.mediaType);
    readWmiString(object, "Model", disk.model);
    readWmiString(object, "PNPDeviceID", disk.pnpDeviceId);
    readWmiString(object, "SerialNumber", disk.serialNumber);
    uint64_t size = 0;
    // The size is read as unsigned and copied only on success; otherwise it stays 0 and writeDisks
    // shows "0 GB".
    if (readWmiUInt64(object, "Size", size))
        disk.size = int64_t(size);
    return disk;
}

void writeDisks(const std::vector<DiskDriveInfo>& disks, Store& store)
{
    // Drive makers count decimal gigabytes.
    constexpr uint64_t bytesPerGigabyte = 1000000000;
    store.setInt(keys::STORAGE_COUNT, int32_t(disks.size()));
    for (size_t i = 0; i < disks.size(); ++i)
    {
        const int32_t index = int32_t(i);
        store.setString(makeKey(keys::STORAGE, index, "major"), disks[i].caption);
        // The division drops the remainder: 500107862016 bytes become "500 GB". Casting back to
        // unsigned restores the value as it was read.
        store.setString(makeKey(keys::STORAGE, index, "minor"),
                        std::to_string(uint64_t(disks[i].size) / bytesPerGigabyte) + " GB");
    }
}

} // namespace sysinfo
