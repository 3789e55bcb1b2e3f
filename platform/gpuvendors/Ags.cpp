/*
 * Answers each AMD driver query with missingLibrary and leaves the caller's output untouched.
 */
#include "platform/gpuvendors/Ags.h"

namespace ags
{

Result initialize()
{
    return missingLibrary;
}

Result driverVersionInfo(DriverVersionInfo*)
{
    return missingLibrary;
}

Result crossfireGpuCount(int, int*)
{
    return missingLibrary;
}

} // namespace ags
