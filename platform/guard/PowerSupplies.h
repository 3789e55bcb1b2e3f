#pragma once

#include "platform/guard/SysfsTree.h"

#include <optional>
#include <string>
#include <vector>

namespace guard
{

// What a battery's status query answers.
struct BatteryState
{
    bool charging = false;
    // The machine runs on mains power.
    bool powerOnline = false;
    // In the unit of the battery's full capacity; nothing when the battery does not tell.
    std::optional<double> remainingCapacity;
};

// One battery of the power-supply class.
struct BatteryDevice
{
    std::string name;
    // An empty battery slot: nothing to ask.
    bool present = true;
    // Peripheral batteries (mice, game pads) report the scope "Device".
    bool systemBattery = true;
    // Energy, charge or percent, whichever unit the battery reports both values in.
    std::optional<double> fullCapacity;
    std::optional<BatteryState> state;
    // Microwatt hours, from energy_full_design or from charge_full_design at the design voltage.
    std::optional<long long> designEnergy;
    // The minimum design voltage in microvolts.
    std::optional<long long> designVoltage;
    // The kernel's chemistry text ("Li-ion", "Unknown"); empty when the battery does not tell.
    std::string technology;
};

// The batteries and mains adapters of /sys/class/power_supply below a root folder.
class PowerSupplies
{
public:
    explicit PowerSupplies(std::string root = "/");

    // The batteries in name order, at most maxDevices of them; nothing when the
    // power-supply class cannot be opened.
    std::optional<std::vector<BatteryDevice>> batteries(size_t maxDevices = 100) const;
    // A mains adapter reports itself online.
    bool mainsOnline() const;

private:
    BatteryDevice readBattery(const std::string& folder, bool onMains) const;

    SysfsTree tree;
};

} // namespace guard
