#pragma once

// AMD GPU Services as the machine description calls it. There is no AMD display library here:
// initialisation reports it missing.
namespace ags
{

enum Result : int
{
    legacyDriver = -1,
    missingLibrary = -2,
    failure = 0,
    success = 1,
};

// Three texts of 256 characters: driver version, Catalyst version, and one not used.
struct DriverVersionInfo
{
    char driverVersion[256] = {};
    char catalystVersion[256] = {};
    char catalystWebLink[256] = {};
};

Result initialize();
Result driverVersionInfo(DriverVersionInfo* info);
// The number of GPUs in CrossFire on the display; count is preset by the caller.
Result crossfireGpuCount(int displayIndex, int* count);

} // namespace ags
