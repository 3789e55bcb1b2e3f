#pragma once

#include "cvx/cl/ConfigurationList.h"
#include "cvx/cl/Context.h"

#include <CL/cl.h>
#include <memory>
#include <vector>

namespace cvx::cl
{

using ContextList = std::vector<std::unique_ptr<Context>>;

// Fills configs with the ConfigInfo of each entry; for the entry at selectedIndex (when contexts is
// not null) stores a new list of one single-device context per device of the entry.
void selectConfiguration(const std::vector<DeviceConfiguration>& entries, std::vector<ConfigInfo>& configs,
                         int selectedIndex, bool fastmath, bool nativemath, bool interop,
                         std::unique_ptr<ContextList>* contexts);

// The whole enumeration against the installed runtime.
void enumerateConfigurations(std::vector<ConfigInfo>& configs, int selectedIndex, bool fastmath,
                             bool nativemath, bool interop, std::unique_ptr<ContextList>* contexts);

// Makes one context (not yet created) and appends it. With interop on, the calling thread's current
// GLX context and display are added as sharing properties.
void addContext(ContextList& contexts, cl_platform_id platform, const std::vector<cl_device_id>& devices,
                std::vector<cl_context_properties> extraProperties, int configIndex, int platformIndex,
                int deviceIndex, bool fastmath, bool nativemath, bool interop);

// The contexts of configuration configIndex (not yet created); null when there is no such entry.
std::unique_ptr<ContextList> createContexts(int configIndex, bool fastmath, bool nativemath, bool interop);

} // namespace cvx::cl
