#pragma once

#include "sysinfo/Store.h"

namespace sysinfo
{

// Describes this machine into the store, in the order computer, displays, operating system,
// processors, memory, OpenGL, disks, graphics adapters, multi-GPU state, peripherals, battery
// and OpenCL. When the computer-system query fails only "wmi" = "ERROR" is written. Where to
// look comes from collectorSettings().
void collect(Store& store);

} // namespace sysinfo
