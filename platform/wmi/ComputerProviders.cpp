#include "platform/wmi/Providers.h"

#include <charconv>
#include <cmath>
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

ResultSet memoryModules(const guard::SysfsTree& tree)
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
        const std::string vendor = tree.readText(folder + "device/vendor").value_or("");
        const std::string model = tree.readText(folder + "device/model").value_or("");
        std::string caption = trimmed(vendor + " " + (model.empty() ? name : model));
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
