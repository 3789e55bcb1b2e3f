#pragma once

#include <CL/cl.h>

namespace cvx::cl
{

// The OpenCL functions the configuration listing needs, bound from the runtime library loaded on
// first use, so the host can start (and say so) on a machine without any OpenCL runtime.
struct RuntimeApi
{
    using GetPlatformIDs = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    using GetPlatformInfo = cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*);
    using GetDeviceIDs = cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*);
    using GetDeviceInfo = cl_int (*)(cl_device_id, cl_device_info, size_t, void*, size_t*);

    GetPlatformIDs getPlatformIDs = nullptr;
    GetPlatformInfo getPlatformInfo = nullptr;
    GetDeviceIDs getDeviceIDs = nullptr;
    GetDeviceInfo getDeviceInfo = nullptr;
};

// The name the runtime library is loaded by.
inline const char* const runtimeLibraryName = "libOpenCL.so.1";

// Loads the runtime library on the first call and keeps it loaded for the life of the process.
// Null when the library or one of the functions is missing.
const RuntimeApi* runtimeApi();

// True when the OpenCL runtime library can be loaded.
inline bool loadRuntime()
{
    return runtimeApi() != nullptr;
}

} // namespace cvx::cl
