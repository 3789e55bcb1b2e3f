/*
 * Turns the enumerated configurations into the host's list and, for one selected index, into
 * contexts. createContexts() runs the whole path: platforms are read, the rules build the entries,
 * and selectConfiguration() copies each one and opens the chosen one through addContext(). The
 * contexts are only recorded here; create() must still be called on each.
 */
#include "cvx/cl/DeviceConfiguration.h"

namespace cvx::cl
{

void selectConfiguration(const std::vector<DeviceConfiguration>& entries, std::vector<ConfigInfo>& configs,
                         int selectedIndex, bool fastmath, bool nativemath, bool interop,
                         std::unique_ptr<ContextList>* contexts)
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const DeviceConfiguration& entry = entries[i];
        // Appends without clearing, so positions match the configuration index only if configs
        // came in empty.
        configs.push_back(ConfigInfo{entry.name, entry.type, entry.usable, entry.status});
        // The loop goes on after the selected entry, so the list is complete whichever index is
        // chosen; -1 selects none.
        if (static_cast<int>(i) != selectedIndex || !contexts)
            continue;
        // A configuration of n devices is opened as n single-device contexts.
        *contexts = std::make_unique<ContextList>();
        // For entry 4 with two devices, both contexts get configIndex 4, with deviceIndex 0 and 1.
        for (size_t j = 0; j < entry.devices.size(); ++j)
            addContext(**contexts, entry.platform, {entry.devices[j]}, {}, static_cast<int>(i),
                       entry.platformIndex, static_cast<int>(j), fastmath, nativemath, interop);
    }
}

void enumerateConfigurations(std::vector<ConfigInfo>& configs, int selectedIndex, bool fastmath,
                             bool nativemath, bool interop, std::unique_ptr<ContextList>* contexts)
{
    selectConfiguration(buildConfigurations(readPlatforms()), configs, selectedIndex, fastmath, nativemath,
                        interop, contexts);
}

void addContext(ContextList& contexts, cl_platform_id platform, const std::vector<cl_device_id>& devices,
                std::vector<cl_context_properties> extraProperties, int configIndex, int platformIndex,
                int deviceIndex, bool fastmath, bool nativemath, bool interop)
{
    auto context = std::make_unique<Context>(platform, devices, extraProperties);
    context->configIndex = configIndex;
    context->platformIndex = platformIndex;
    context->deviceIndex = deviceIndex;
    context->fastmath = fastmath;
    context->nativemath = nativemath;
    context->interop = interop;
    contexts.push_back(std::move(context));
}

std::unique_ptr<ContextList> createContexts(int configIndex, bool fastmath, bool nativemath, bool interop)
{
    std::vector<ConfigInfo> configs;
    // Stays null unless an entry matches configIndex.
    std::unique_ptr<ContextList> contexts;
    enumerateConfigurations(configs, configIndex, fastmath, nativemath, interop, &contexts);
    return contexts;
}

} // namespace cvx::cl
