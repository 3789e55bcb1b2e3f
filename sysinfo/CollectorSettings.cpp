/*
 * Holds the process-wide settings and the query service built from them, behind one mutex. The
 * first call to any of the three public functions creates the shared state with its defaults;
 * setting new values replaces the settings and the service under the same lock. Readers get a copy
 * of the settings or a shared pointer, so they hold nothing that a later change could alter under
 * them. A caller that needs settings and service to match must not let a set happen between its
 * two calls.
 */
#include "sysinfo/CollectorSettings.h"

#include "platform/wmi/QueryService.h"

#include <cstdlib>
#include <mutex>

namespace sysinfo
{

namespace
{

// The mutex guards both other members, which have to change together: the service is built from
// settings.root, and replacing one without the other would leave queries reading below the old
// root.
struct ActiveSettings
{
    std::mutex mutex;
    CollectorSettings settings;
    std::shared_ptr<wmi::QueryService> service;

    // Runs once, on first use, so a change to the environment variable after that goes unnoticed
    // until setCollectorSettings is called.
    ActiveSettings()
    {
        const char* display = std::getenv("DISPLAY");
        // getenv gives null for an unset variable, and a std::string must not be built from null,
        // hence the fallback to the empty name that means no display.
        settings.displayName = display ? display : "";
        service = std::make_shared<wmi::QueryService>(settings.root);
    }
};

ActiveSettings& active()
{
    // A function-local static is built on first use, and the language makes that thread-safe. The
    // mutex therefore exists before any caller can lock it, even when the first call comes from
    // another file's static initialiser.
    static ActiveSettings instance;
    return instance;
}

} // namespace

CollectorSettings collectorSettings()
{
    std::lock_guard<std::mutex> lock(active().mutex);
    // The returned copy is made before the lock is released, so a concurrent set cannot leave it
    // half old and half new.
    return active().settings;
}

// The mutex is not recursive, so calling collectorSettings() or queryService() from inside this
// function would deadlock.
void setCollectorSettings(const CollectorSettings& settings)
{
    std::lock_guard<std::mutex> lock(active().mutex);
    active().settings = settings;
    // Code that already holds the previous service keeps it alive through its shared pointer and
    // goes on reading below the old root; later queryService() calls get the new one.
    active().service = std::make_shared<wmi::QueryService>(settings.root);
}

std::shared_ptr<wmi::QueryService> queryService()
{
    std::lock_guard<std::mutex> lock(active().mutex);
    return active().service;
}

} // namespace sysinfo
