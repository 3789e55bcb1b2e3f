#pragma once

#include "sysinfo/Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sysinfo
{

struct BatteryInfo
{
    std::string name;
    std::string caption;
    std::string description;
    // 2: unknown, in both.
    uint32_t status = 2;
    uint32_t chemistry = 2;
    // Milliwatt hours.
    uint32_t designCapacity = 0;
    // Percent.
    uint32_t estimatedChargeRemaining = 0;
    // Millivolts.
    uint64_t designVoltage = 0;
};

bool hasWirelessAdapter();
bool hasBluetoothAdapter();
bool hasAccelerometer();
// The first camera's description; "" without one.
std::string findWebcam();
void collectBattery(std::vector<BatteryInfo>& batteries);

// features/wifi, bluetooth, accelerometer and camera (face), with the camera's keys.
void collectPeripherals(Store& store);
void writeBattery(const std::vector<BatteryInfo>& batteries, Store& store);

} // namespace sysinfo
