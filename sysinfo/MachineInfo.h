#pragma once

#include "platform/displays/Monitors.h"
#include "platform/wmi/ResultObject.h"
#include "sysinfo/Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sysinfo
{

struct ComputerSystemInfo
{
    std::string manufacturer = "N/A";
    std::string model = "N/A";
    std::string systemType = "N/A";
};

struct ProcessorInfo
{
    std::string manufacturer;
    std::string name;
    std::string description;
    int64_t maxClockSpeed = 0;
    int32_t cores = 0;
    int32_t logicalProcessors = 0;
};

struct MemoryModule
{
    std::string typeText;
    std::string speedText;
    uint64_t capacity = 0;
};

struct MemoryGroup
{
    std::string typeText;
    std::string speedText;
    uint64_t capacity = 0;
    int32_t count = 0;
};

struct MemoryTotals
{
    uint64_t bytes = 0;
    // Whole gibibytes per module, summed.
    uint64_t gibibytes = 0;
};

struct DiskDriveInfo
{
    std::string name;
    std::string caption;
    std::string description;
    std::string deviceId;
    std::string interfaceType;
    std::string mediaType;
    std::string model;
    std::string pnpDeviceId;
    std::string serialNumber;
    int64_t size = 0;
};

// "error" in every text when the query fails.
ComputerSystemInfo queryComputerSystem();
void writeComputerSystem(const ComputerSystemInfo& computer, Store& store);

// The monitors of the collector's display, in enumeration order.
std::vector<displays::MonitorRect> enumerateMonitors();
// Negative when the query failed.
int32_t queryMonitorNames(std::vector<std::string>& names);
void collectDisplays(Store& store);

// Architecture and word-size texts of a machine name as uname gives it; both empty when unknown.
struct ArchitectureTexts
{
    std::string arch;
    std::string bits;
};
ArchitectureTexts architectureTexts(const std::string& machine);
void collectOperatingSystem(Store& store);

void queryProcessors(std::vector<ProcessorInfo>& processors);
void writeProcessors(const std::vector<ProcessorInfo>& processors, Store& store);

void queryMemoryModules(std::vector<MemoryModule>& modules);
MemoryTotals sumMemoryCapacity(const std::vector<MemoryModule>& modules);
std::vector<MemoryGroup> groupMemoryModules(std::vector<MemoryModule> modules);
void writeMemory(const std::vector<MemoryModule>& modules, Store& store);

void queryDiskDrives(std::vector<DiskDriveInfo>& disks);
DiskDriveInfo parseDiskDrive(const wmi::ResultObject& object);
void writeDisks(const std::vector<DiskDriveInfo>& disks, Store& store);

} // namespace sysinfo
