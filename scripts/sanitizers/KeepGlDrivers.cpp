// Preloaded into every process of the sanitizer run. Mesa's libraries are unloaded when a display
// closes or the program ends (the GLX vendor library by GLVND, the driver by GLX); memory they
// still point to from their own variables then looks leaked, and with the library gone no
// suppression can name it. Kept loaded until exit, they keep those references visible to
// LeakSanitizer, and what they do leak is named by the suppressions; every other library closes as
// usual.
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace
{

bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// Mesa's drivers (swrast_dri.so and the like) and its GLX vendor library.
bool isMesaLibrary(const char* path)
{
    if (!path)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return endsWith(name, "_dri.so") || std::strncmp(name, "libGLX_mesa.so", 14) == 0;
}

} // namespace

extern "C" int dlclose(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && isMesaLibrary(map->l_name))
        return 0;
    using Close = int (*)(void*);
    return reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"))(handle);
}
