#include "platform/wmi/Providers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <sys/utsname.h>

namespace wmi::providers
{

namespace
{

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<long long> toInteger(const std::string& text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The way Windows names the machine's architecture in SystemType.
std::optional<std::string> systemType()
{
    utsname names{};
    if (uname(&names) != 0)
        return std::nullopt;
    const std::string machine = names.machine;
    if (machine == "x86_64")
        return "x64-based PC";
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        return "X86-based PC";
    if (machine == "aarch64")
        return "ARM64-based PC";
    return std::nullopt;
}

void setText(ResultObject& object, const std::string& property, const std::optional<std::string>& value)
{
    if (value)
        object.set(property, Variant::ofString(*value));
}

// One "key : value" block of /proc/cpuinfo per logical processor.
using CpuinfoBlock = std::map<std::string, std::string>;

std::vector<CpuinfoBlock> readCpuinfo(const guard::SysfsTree& tree)
{
    std::vector<CpuinfoBlock> blocks(1);
    std::istringstream lines(tree.readText("proc/cpuinfo").value_or(""));
    std::string line;
    while (std::getline(lines, line))
    {
        const auto colon = line.find(':');
        if (trimmed(line).empty())
        {
            if (!blocks.back().empty())
                blocks.emplace_back();
            continue;
        }
        if (colon != std::string::npos)
            blocks.back()[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

std::optional<std::string> field(const CpuinfoBlock& block, const std::string& name)
{
    const auto found = block.find(name);
    if (found == block.end())
        return std::nullopt;
    return found->second;
}

// The highest cpufreq maximum of the package's processors, in MHz.
std::optional<long long> maximumFrequency(const guard::SysfsTree& tree,
                                          const std::vector<const CpuinfoBlock*>& cpus)
{
    std::optional<long long> highest;
    for (const CpuinfoBlock* cpu : cpus)
    {
        const auto index = field(*cpu, "processor");
        if (!index)
            continue;
        if (const auto kHz =
                tree.readInteger("sys/devices/system/cpu/cpu" + *index + "/cpufreq/cpuinfo_max_freq"))
            highest = std::max(highest.value_or(0), *kHz / 1000);
    }
    if (!highest && !cpus.empty())
    {
        if (const auto mhz = field(*cpus.front(), "cpu MHz"))
            highest = std::llround(std::strtod(mhz->c_str(), nullptr));
    }
    return highest;
}

ResultObject processorPackage(const guard::SysfsTree& tree, const std::vector<const CpuinfoBlock*>& cpus)
{
    const CpuinfoBlock& first = *cpus.front();
    ResultObject object;
    setText(object, "Manufacturer", field(first, "vendor_id"));
    setText(object, "Name", field(first, "model name"));
    const auto family = field(first, "cpu family");
    const auto model = field(first, "model");
    const auto stepping = field(first, "stepping");
    if (family && model && stepping)
        object.set("Description",
                   Variant::ofString("Family " + *family + " Model " + *model + " Stepping " + *stepping));
    if (const auto mhz = maximumFrequency(tree, cpus))
        object.set("MaxClockSpeed", Variant::ofInt32(int32_t(*mhz)));
    if (const auto cores = field(first, "cpu cores"); cores && toInteger(*cores))
        object.set("NumberOfCores", Variant::ofInt32(int32_t(*toInteger(*cores))));
    else
        object.set("NumberOfCores", Variant::ofInt32(int32_t(cpus.size())));
    object.set("NumberOfLogicalProcessors", Variant::ofInt32(int32_t(cpus.size())));
    return object;
}

// A disk's model with its maker where the kernel names them; virtio and PCI devices give their
// vendor as a number ("0x1af4"), which names nobody. Without a model, the kernel's name of the disk.
std::string diskCaption(const guard::SysfsTree& tree, const std::string& folder, const std::string& name)
{
    std::string vendor = trimmed(tree.readText(folder + "device/vendor").value_or(""));
    if (vendor.rfind("0x", 0) == 0)
        vendor.clear();
    // Memory cards name their product in "name".
    std::string model = trimmed(tree.readText(folder + "device/model").value_or(""));
    if (model.empty())
        model = trimmed(tree.readText(folder + "device/name").value_or(""));
    return trimmed(vendor + " " + (model.empty() ? name : model));
}

// --- Memory ---------------------------------------------------------------------------------------

// SMBIOS memory-device record (type 17): offsets into its formatted area.
constexpr size_t dmiLengthOffset = 1;
constexpr size_t dmiSizeOffset = 0x0C;
constexpr size_t dmiTypeOffset = 0x12;
constexpr size_t dmiSpeedOffset = 0x15;
constexpr size_t dmiExtendedSizeOffset = 0x1C;
constexpr size_t dmiExtendedSpeedOffset = 0x54;
// Size word: 0 is an empty slot, all ones unknown, this value "see the extended size"; the top
// bit counts kilobytes instead of megabytes.
constexpr uint16_t dmiSizeUnknown = 0xFFFF;
constexpr uint16_t dmiSizeExtended = 0x7FFF;
constexpr uint16_t dmiSizeInKilobytes = 0x8000;
// Speed word: 0 is unknown, all ones "see the extended speed".
constexpr uint16_t dmiSpeedExtended = 0xFFFF;

// The folder's entries named prefix + number, in the numbers' order ("17-9" before "17-10"), the
// order in which the kernel made them.
std::vector<std::string> numberedEntries(const guard::SysfsTree& tree, const std::string& folder,
                                         const std::string& prefix)
{
    std::vector<std::pair<long long, std::string>> numbered;
    for (const std::string& name : tree.list(folder).value_or(std::vector<std::string>{}))
        if (name.compare(0, prefix.size(), prefix) == 0)
            if (const auto number = toInteger(name.substr(prefix.size())))
                numbered.emplace_back(*number, name);
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto& entry : numbered)
        names.push_back(std::move(entry.second));
    return names;
}

uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = (value << 8) | bytes[offset + i - 1];
    return value;
}

// The CIM_PhysicalMemory MemoryType code of an SMBIOS memory type; nothing for "other",
// "unknown" and reserved codes. The two lists agree from DDR3 on; below it CIM inserts three
// kinds of its own after DRAM.
std::optional<int32_t> cimMemoryType(uint8_t smbiosType)
{
    constexpr uint8_t dram = 0x03, ddr2FbDimm = 0x14, ddr3 = 0x18, lastKnown = 0x24;
    if (smbiosType == dram)
        return 2;
    if (smbiosType > dram && smbiosType <= ddr2FbDimm)
        return smbiosType + 2;
    if (smbiosType >= ddr3 && smbiosType <= lastKnown)
        return smbiosType;
    return std::nullopt;
}

// One installed module from a type-17 record; nothing for an empty slot, one of unknown size
// and a record too short to say.
std::optional<ResultObject> firmwareMemoryDevice(const std::vector<uint8_t>& record)
{
    if (record.size() <= dmiLengthOffset)
        return std::nullopt;
    const size_t length = std::min<size_t>(record[dmiLengthOffset], record.size());
    const auto has = [&](size_t offset, size_t count) { return offset + count <= length; };
    if (!has(dmiSizeOffset, 2))
        return std::nullopt;
    const uint16_t size = uint16_t(littleEndian(record, dmiSizeOffset, 2));
    uint64_t bytes = 0;
    if (size == dmiSizeExtended && has(dmiExtendedSizeOffset, 4))
        bytes = uint64_t(littleEndian(record, dmiExtendedSizeOffset, 4) & 0x7FFFFFFF) << 20;
    else if (size != dmiSizeUnknown && size != dmiSizeExtended)
        bytes =
            (size & dmiSizeInKilobytes) ? uint64_t(size & ~dmiSizeInKilobytes) << 10 : uint64_t(size) << 20;
    if (bytes == 0)
        return std::nullopt;

    ResultObject module;
    module.set("Capacity", Variant::ofString(std::to_string(bytes)));
    if (has(dmiTypeOffset, 1))
        if (const auto type = cimMemoryType(record[dmiTypeOffset]))
            module.set("MemoryType", Variant::ofInt32(*type));
    if (has(dmiSpeedOffset, 2))
    {
        uint32_t speed = littleEndian(record, dmiSpeedOffset, 2);
        if (speed == dmiSpeedExtended)
            speed = has(dmiExtendedSpeedOffset, 4) ? littleEndian(record, dmiExtendedSpeedOffset, 4) : 0;
        if (speed != 0 && speed <= uint32_t(std::numeric_limits<int32_t>::max()))
            module.set("Speed", Variant::ofInt32(int32_t(speed)));
    }
    return module;
}

// The firmware's records as the kernel exports them; readable by root only on most systems.
ResultSet firmwareMemoryDevices(const guard::SysfsTree& tree)
{
    constexpr const char* entries = "sys/firmware/dmi/entries/";
    ResultSet modules;
    for (const std::string& entry : numberedEntries(tree, entries, "17-"))
        if (auto module = firmwareMemoryDevice(tree.readBytes(entries + entry + "/raw")))
            modules.push_back(std::move(*module));
    return modules;
}

// The CIM code of an EDAC memory-type name ("Unbuffered-DDR4", "Low-Power-DDR4-RAM").
std::optional<int32_t> cimMemoryType(const std::string& edacType)
{
    const bool lowPower = edacType.find("Low-Power") != std::string::npos;
    const struct
    {
        const char* generation;
        int32_t code;
        int32_t lowPowerCode;
    } generations[] = {
        {"DDR5", 34, 35}, {"DDR4", 26, 30}, {"DDR3", 24, 29}, {"DDR2", 21, 28}, {"DDR", 20, 27}};
    for (const auto& generation : generations)
    {
        if (edacType.find(generation.generation) == std::string::npos)
            continue;
        if (edacType.find("FullyBuffered-DDR2") != std::string::npos)
            return 22;
        return lowPower ? generation.lowPowerCode : generation.code;
    }
    return std::nullopt;
}

// The memory controller's view, readable by every user where an EDAC driver runs; it knows
// sizes and types, not speeds.
ResultSet controllerMemoryDevices(const guard::SysfsTree& tree)
{
    constexpr const char* controllers = "sys/devices/system/edac/mc/";
    ResultSet modules;
    for (const std::string& controller : numberedEntries(tree, controllers, "mc"))
    {
        const std::string folder = controllers + controller + "/";
        for (const std::string& dimm : numberedEntries(tree, folder, "dimm"))
        {
            const auto mebibytes = tree.readInteger(folder + dimm + "/size");
            if (!mebibytes || *mebibytes <= 0)
                continue;
            ResultObject module;
            module.set("Capacity", Variant::ofString(std::to_string(uint64_t(*mebibytes) << 20)));
            if (const auto type = cimMemoryType(tree.readText(folder + dimm + "/dimm_mem_type").value_or("")))
                module.set("MemoryType", Variant::ofInt32(*type));
            modules.push_back(std::move(module));
        }
    }
    return modules;
}

ResultSet totalMemory(const guard::SysfsTree& tree)
{
    std::istringstream lines(tree.readText("proc/meminfo").value_or(""));
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 9, "MemTotal:") != 0)
            continue;
        const auto kiB = toInteger(trimmed(line.substr(9)));
        if (!kiB)
            break;
        ResultObject module;
        module.set("Capacity", Variant::ofString(std::to_string(*kiB * 1024)));
        return {module};
    }
    return {};
}

} // namespace

ResultSet computerSystem(const guard::SysfsTree& tree)
{
    ResultObject object;
    setText(object, "Manufacturer", tree.readText("sys/class/dmi/id/sys_vendor"));
    setText(object, "Model", tree.readText("sys/class/dmi/id/product_name"));
    setText(object, "SystemType", systemType());
    return {object};
}

ResultSet processors(const guard::SysfsTree& tree)
{
    const std::vector<CpuinfoBlock> blocks = readCpuinfo(tree);
    // Packages in the order of their physical id; processors without one form package 0.
    std::map<long long, std::vector<const CpuinfoBlock*>> packages;
    for (const CpuinfoBlock& block : blocks)
    {
        const auto id = field(block, "physical id");
        packages[id ? toInteger(*id).value_or(0) : 0].push_back(&block);
    }
    ResultSet results;
    for (const auto& [id, cpus] : packages)
        results.push_back(processorPackage(tree, cpus));
    return results;
}

// Installed modules from the firmware's memory-device records, else from the memory controller's
// error-reporting driver, else the kernel's total as one module: each tells only what it knows.
ResultSet memoryModules(const guard::SysfsTree& tree)
{
    ResultSet modules = firmwareMemoryDevices(tree);
    if (modules.empty())
        modules = controllerMemoryDevices(tree);
    if (modules.empty())
        modules = totalMemory(tree);
    return modules;
}

ResultSet diskDrives(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& name : tree.list("sys/block").value_or(std::vector<std::string>{}))
    {
        // Loop, RAM and device-mapper devices are no drives of their own.
        if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0 ||
            name.rfind("dm-", 0) == 0)
            continue;
        const std::string folder = "sys/block/" + name + "/";
        const std::string caption = diskCaption(tree, folder, name);
        ResultObject disk;
        disk.set("Caption", Variant::ofString(caption));
        disk.set("Model", Variant::ofString(caption));
        disk.set("Name", Variant::ofString("/dev/" + name));
        disk.set("DeviceID", Variant::ofString("/dev/" + name));
        disk.set("Description", Variant::ofString("Disk drive"));
        disk.set("MediaType", Variant::ofString(tree.readInteger(folder + "removable").value_or(0) == 1
                                                    ? "Removable Media"
                                                    : "Fixed hard disk media"));
        setText(disk, "SerialNumber", tree.readText(folder + "device/serial"));
        // The kernel counts 512-byte sectors whatever the drive's own block size.
        if (const auto sectors = tree.readInteger(folder + "size"))
            disk.set("Size", Variant::ofString(std::to_string(*sectors * 512)));
        results.push_back(std::move(disk));
    }
    return results;
}

} // namespace wmi::providers
