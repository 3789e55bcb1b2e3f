#pragma once

// The listing of configurations: it reaches the OpenCL runtime only through the functions bound at
// run time (Runtime.h), so a program that lists configurations starts without any OpenCL runtime.

#include "cvx/cl/Runtime.h"

#include <CL/cl.h>
#include <string>
#include <vector>

// One OpenCL device configuration as the host's pages see it. Its position in the list is the
// config_index of a test descriptor.
struct ConfigInfo
{
    std::string name;
    // "CPU", "iGPU", "dGPU", "ACC", "", "mGPU" or "CPU-iGPU"
    std::string type;
    bool usable = true;
    // "", "STATUS_INTEL_ON_AMD", "STATUS_OCL10" or "STATUS_OCL_OLDDRIVER" (dictionary keys)
    std::string status;
};

// Every configuration of this machine, for the host: no contexts are made. An empty list when no
// OpenCL platform is installed; a failing query throws cvx::cl::Exception.
std::vector<ConfigInfo> listConfigurations();
void listConfigurations(std::vector<ConfigInfo>& configs);

namespace cvx::cl
{

// One entry of the enumeration: a single device, or several devices used together.
struct DeviceConfiguration
{
    std::string name;
    std::string vendor;
    std::string type;
    bool usable = true;
    std::string status;
    int platformIndex = 0;
    cl_platform_id platform = nullptr;
    std::vector<cl_device_id> devices;
};

// What the enumeration reads of one device. Texts are trimmed and collapsed.
struct DeviceRecord
{
    cl_device_id device = nullptr;
    std::string name;
    std::string vendor;
    std::string version;
    cl_device_type type = 0;
    bool hostUnifiedMemory = false;
};

// What the enumeration reads of one platform, with its devices in the runtime's order.
struct PlatformRecord
{
    cl_platform_id platform = nullptr;
    std::string name;
    std::string vendor;
    std::vector<DeviceRecord> devices;
};

// Reads every platform and device through the runtime's listing functions. No runtime library,
// CL_PLATFORM_NOT_FOUND_KHR or zero platforms give an empty list; other failures throw.
std::vector<PlatformRecord> readPlatforms();
std::vector<PlatformRecord> readPlatforms(const RuntimeApi& api);

// The configuration rules over a table of platforms: single entries with their statuses, then the
// combined "mGPU" and "CPU-iGPU" entries.
std::vector<DeviceConfiguration> buildConfigurations(const std::vector<PlatformRecord>& platforms);

// The status rules for one device; an unusable device gets usable false and its status key.
void applyStatusRules(DeviceConfiguration& entry, const PlatformRecord& platform, const DeviceRecord& device);

} // namespace cvx::cl
