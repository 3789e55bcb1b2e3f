#pragma once

#include "platform/guard/SysfsTree.h"
#include "platform/wmi/ResultObject.h"

#include <string>

// One function per class the queries ask for, each reading the kernel's files below the
// tree's root. A value the files do not give leaves its property absent.
namespace wmi::providers
{

ResultSet computerSystem(const guard::SysfsTree& tree);
ResultSet processors(const guard::SysfsTree& tree);
ResultSet memoryModules(const guard::SysfsTree& tree);
ResultSet diskDrives(const guard::SysfsTree& tree);

ResultSet monitorIds(const guard::SysfsTree& tree);

ResultSet videoControllers(const guard::SysfsTree& tree);
ResultSet wirelessAdapters(const guard::SysfsTree& tree);
ResultSet bluetoothAdapters(const guard::SysfsTree& tree);
ResultSet accelerometers(const guard::SysfsTree& tree);
ResultSet webcams(const guard::SysfsTree& tree);

ResultSet batteries(const guard::SysfsTree& tree);
// The portable batteries whose name equals `name`.
ResultSet portableBatteries(const guard::SysfsTree& tree, const std::string& name);

} // namespace wmi::providers
