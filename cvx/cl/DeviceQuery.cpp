/*
 * Thin typed wrappers that bind the shared query templates to the linked clGetDeviceInfo and
 * clGetPlatformInfo, plus two device type tests built on them.
 */
#include "cvx/cl/DeviceQuery.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/InfoQuery.h"

namespace cvx::cl
{

bool getDeviceInfoBool(cl_device_id device, cl_device_info parameter)
{
    return queryInfo<cl_bool>(&clGetDeviceInfo, device, parameter) != CL_FALSE;
}

// The parameter must be one whose value has exactly this type, since the size passed to the
// runtime is that of cl_uint.
cl_uint getDeviceInfoUInt(cl_device_id device, cl_device_info parameter)
{
    return queryInfo<cl_uint>(&clGetDeviceInfo, device, parameter);
}

cl_ulong getDeviceInfoULong(cl_device_id device, cl_device_info parameter)
{
    return queryInfo<cl_ulong>(&clGetDeviceInfo, device, parameter);
}

std::string getDeviceInfoString(cl_device_id device, cl_device_info parameter)
{
    return queryInfoString(&clGetDeviceInfo, device, parameter);
}

std::string getPlatformInfoString(cl_platform_id platform, cl_platform_info parameter)
{
    return queryInfoString(&clGetPlatformInfo, platform, parameter);
}

std::string deviceTypeName(cl_device_id device)
{
    const cl_device_type type = getDeviceInfoULong(device, CL_DEVICE_TYPE);
    // Only a GPU needs the memory query.
    const bool gpu = !(type & CL_DEVICE_TYPE_CPU) && (type & CL_DEVICE_TYPE_GPU);
    // The CPU bit wins: a device reporting both CPU and GPU skips the memory query and passes
    // false.
    return deviceTypeName(type, gpu && getDeviceInfoBool(device, CL_DEVICE_HOST_UNIFIED_MEMORY));
}

bool isCpuDevice(cl_device_id device)
{
    // Tested first, so the override needs no runtime call.
    if (treatCpuAsNonCpu())
        return false;
    return (getDeviceInfoULong(device, CL_DEVICE_TYPE) & CL_DEVICE_TYPE_CPU) != 0;
}

} // namespace cvx::cl
