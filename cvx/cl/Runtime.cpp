#include "cvx/cl/Runtime.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <dlfcn.h>
#include <vector>

namespace cvx::cl
{

namespace
{

template <typename Function> bool bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The loader and the runtimes make their platform and device lists on first use, unguarded: a
// second thread asking meanwhile sees no platform, or reads a device not yet made. The first
// listing is made here, where every caller waits for the functions.
void listOnce(const RuntimeApi& api)
{
    cl_uint count = 0;
    if (api.getPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return;
    std::vector<cl_platform_id> platforms(count);
    if (api.getPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS)
        return;
    for (cl_platform_id platform : platforms)
    {
        cl_uint devices = 0;
        api.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices);
    }
}

// The library handle is kept for the life of the process: contexts and devices of the enumeration
// must stay valid.
const RuntimeApi* loadApi()
{
    void* library = dlopen(runtimeLibraryName, RTLD_NOW | RTLD_GLOBAL);
    if (!library)
    {
        const char* reason = dlerror();
        zu::log::dispatch(zu::log::WARN, zu::format("Cannot load %s: %s", runtimeLibraryName,
                                                    reason ? reason : "unknown reason"));
        return nullptr;
    }
    static RuntimeApi api;
    if (bind(library, "clGetPlatformIDs", api.getPlatformIDs) &&
        bind(library, "clGetPlatformInfo", api.getPlatformInfo) &&
        bind(library, "clGetDeviceIDs", api.getDeviceIDs) &&
        bind(library, "clGetDeviceInfo", api.getDeviceInfo))
    {
        listOnce(api);
        return &api;
    }
    zu::log::dispatch(zu::log::WARN, zu::format("%s lacks the OpenCL listing functions", runtimeLibraryName));
    return nullptr;
}

} // namespace

const RuntimeApi* runtimeApi()
{
    static const RuntimeApi* const api = loadApi();
    return api;
}

} // namespace cvx::cl
