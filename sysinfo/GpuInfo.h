#pragma once

#include "platform/wmi/ResultObject.h"
#include "sysinfo/Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sysinfo
{

struct VideoControllerInfo
{
    std::string description;
    std::string driverVersion;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    std::string availability;
};

void queryVideoControllers(std::vector<VideoControllerInfo>& controllers);
VideoControllerInfo parseVideoController(const wmi::ResultObject& object);
void writeVideoControllers(const std::vector<VideoControllerInfo>& controllers, Store& store);

// The SLI and CrossFire state from the vendors' driver libraries.
void collectMultiGpu(Store& store);

// 0 when index is null; else 1, with *index set to the primary display's position when one is
// flagged primary.
int primaryDisplayIndex(int* index);

} // namespace sysinfo
