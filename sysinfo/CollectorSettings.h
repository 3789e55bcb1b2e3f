#pragma once

#include <memory>
#include <string>

namespace wmi
{
class QueryService;
}

namespace sysinfo
{

// Where the collector looks: the folder the kernel's files are read below and the X display
// whose monitors it lists. Set before a collection, never during one.
struct CollectorSettings
{
    // "/" on a running system; a fixture tree in tests.
    std::string root = "/";
    // Empty: no display, so no monitor.
    std::string displayName;
};

// Until set: root "/" and the display $DISPLAY names.
CollectorSettings collectorSettings();
void setCollectorSettings(const CollectorSettings& settings);

// The query service over the settings' root; a new one (with an empty query record) whenever
// the settings are set.
std::shared_ptr<wmi::QueryService> queryService();

} // namespace sysinfo
