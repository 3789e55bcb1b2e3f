#pragma once

#include "sysinfo/Store.h"

namespace sysinfo
{

// The OpenGL strings and limits of a throw-away context of the collector's own; nothing is
// written when no context can be made.
void collectOpenGL(Store& store);

} // namespace sysinfo
