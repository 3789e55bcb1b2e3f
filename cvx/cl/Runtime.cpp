#include "cvx/cl/Runtime.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <dlfcn.h>

namespace cvx::cl
{

namespace
{

template <typename Function> bool bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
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
        return &api;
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
