/*
 * Finds a plug-in's factory function by name among the modules already loaded and creates tests
 * through it. The constructor checks the name, then asks each module in load order until one
 * exports the symbol itself; otherwise the factory stays unbound and create() returns null.
 * Plug-ins must therefore be loaded before a TestFactory is constructed.
 */
#include "testfw/hostapp/qt/TestFactory.h"

#include "testfw/TestBase.h"
#include "testfw/hostapp/qt/PlainName.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace
{

// Module names in load order; the program itself comes first with an empty name.
std::vector<std::string> loadedModules()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            // The callback is a plain C function pointer, so the lambda captures nothing and gets
            // the vector through data. Returning 0 continues the iteration.
            static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

// The symbol when this very module exports it; a handle's look-up would also
// search the module's dependencies, which do not count.
void* moduleSymbol(const std::string& module, const std::string& symbol)
{
    // RTLD_NOLOAD yields a handle only for a module that is already loaded, so nothing new is
    // loaded here. A null name stands for the program itself.
    void* handle = dlopen(module.empty() ? nullptr : module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void* address = dlsym(handle, symbol.c_str());
    link_map* own = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    // The address counts only if the link map of the module that holds it equals that of the
    // handle. The program's handle, for one, also finds symbols of globally loaded libraries,
    // which would otherwise be credited to the program.
    if (address &&
        (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
         dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || own != owner))
        address = nullptr;
    // Gives back only the reference taken by dlopen above.
    dlclose(handle);
    return address;
}

} // namespace

TestFactory::TestFactory(const char* factoryName)
{
    const std::string name = factoryName ? factoryName : "";
    if (!isPlainName(name))
    {
        zu::log::dispatch(zu::log::WARN, zu::format("Refused factory name: %s", name));
        return;
    }
    const std::string symbol = "create_test_" + name;
    for (const std::string& module : loadedModules())
    {
        if (void* address = moduleSymbol(module, symbol))
        {
            function = reinterpret_cast<tfw::TestFactoryFunction>(address);
            return;
        }
    }
}

tfw::TestBase* TestFactory::create() const
{
    if (!function)
        return nullptr;
    const tfw::TestFactoryResult result = function();
    // A missing test is returned as null before the version is looked at; a matching version
    // passes the test on to the caller.
    if (!result.test || result.apiVersion == tfw::TEST_API_VERSION)
        return result.test;
    zu::log::dispatch(zu::log::ERROR, zu::format("API version mismatch: test: %s, factory: %s",
                                                 result.apiVersion, tfw::TEST_API_VERSION));
    delete result.test;
    return nullptr;
}
