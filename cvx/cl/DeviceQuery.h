#pragma once

// Device and platform queries through the linked OpenCL runtime; every failing status goes to
// checkError.

#include <CL/cl.h>
#include <string>

namespace cvx::cl
{

bool getDeviceInfoBool(cl_device_id device, cl_device_info parameter);
cl_uint getDeviceInfoUInt(cl_device_id device, cl_device_info parameter);
cl_ulong getDeviceInfoULong(cl_device_id device, cl_device_info parameter);
// Texts are cut at their first zero byte, trimmed and have inner white space collapsed to one blank.
std::string getDeviceInfoString(cl_device_id device, cl_device_info parameter);
std::string getPlatformInfoString(cl_platform_id platform, cl_platform_info parameter);

// "CPU", "iGPU", "dGPU", "ACC" or "" for a device (deviceTypeName of Base.h over its queried type).
std::string deviceTypeName(cl_device_id device);

// False for every device while setTreatCpuAsNonCpu is on.
bool isCpuDevice(cl_device_id device);

} // namespace cvx::cl
