// Preloaded into every process of the sanitizer run. Mesa's GLX unloads its driver when a display
// closes; memory the driver still points to from its own variables then looks leaked, and with
// the library gone no suppression can name it. A driver kept loaded until exit keeps those
// references visible to LeakSanitizer; every other library closes as usual.
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace
{

bool isMesaDriver(const char* path)
{
    const char suffix[] = "_dri.so";
    const size_t length = path ? std::strlen(path) : 0;
    return length >= sizeof suffix - 1 && std::strcmp(path + length - (sizeof suffix - 1), suffix) == 0;
}

} // namespace

extern "C" int dlclose(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && isMesaDriver(map->l_name))
        return 0;
    using Close = int (*)(void*);
    return reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"))(handle);
}
