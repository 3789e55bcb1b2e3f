#pragma once

#include "cvx/cl/Runtime.h"
#include "sysinfo/Store.h"

#include <string>

namespace sysinfo
{

// The four query entry points of the OpenCL runtime; tests hand in fake runtimes.
struct OpenCLEntryPoints
{
    cvx::cl::RuntimeApi::GetPlatformIDs clGetPlatformIDs = nullptr;
    cvx::cl::RuntimeApi::GetDeviceIDs clGetDeviceIDs = nullptr;
    cvx::cl::RuntimeApi::GetPlatformInfo clGetPlatformInfo = nullptr;
    cvx::cl::RuntimeApi::GetDeviceInfo clGetDeviceInfo = nullptr;

    // Normalised text; "" when a query fails.
    std::string platformString(cl_platform_id platform, cl_platform_info parameter) const;
    std::string deviceString(cl_device_id device, cl_device_info parameter) const;
    // 0 when the query fails.
    cl_uint deviceUInt(cl_device_id device, cl_device_info parameter) const;
    cl_ulong deviceULong(cl_device_id device, cl_device_info parameter) const;
};

// 0 when the runtime library is loaded and all four entry points are bound, 1 otherwise.
int loadOpenCLEntryPoints(OpenCLEntryPoints& entryPoints);

// The probe, then the api/cl keys.
void collectOpenCL(OpenCLEntryPoints& entryPoints, Store& store);
// The keys of a runtime whose entry points are bound: "available" and every platform and device.
void writeOpenCLKeys(const OpenCLEntryPoints& entryPoints, Store& store);

std::string openclPlatformKey(int platform, const std::string& suffix);
std::string openclDeviceKey(int platform, int device, const std::string& suffix);

} // namespace sysinfo
