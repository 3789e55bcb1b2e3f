/*
 * Describes the machine's batteries as result objects with the properties of Win32_Battery.
 * systemBatteries reads and filters the devices below the tree's root, batteryObject translates
 * one device, and the two public functions add their own fixed properties. Capacity, voltage and
 * charge are left out when the kernel does not give them, while status and chemistry fall back to
 * a default.
 */
#include "platform/guard/PowerSupplies.h"
#include "platform/wmi/Providers.h"

#include <cmath>
#include <map>

namespace wmi::providers
{

namespace
{

// Win32_Battery's BatteryStatus values.
enum BatteryStatus : int32_t
{
    discharging = 1,
    onMains = 2,
    fullyCharged = 3,
    charging = 6,
};

// Win32_Battery's Chemistry values.
enum Chemistry : int32_t
{
    otherChemistry = 1,
    unknownChemistry = 2,
};

// The order of the tests decides: charging wins over everything else, and fullness matters only on
// mains power. A battery without a state counts as on mains.
int32_t batteryStatus(const guard::BatteryDevice& battery)
{
    if (!battery.state)
        return onMains;
    if (battery.state->charging)
        return charging;
    if (!battery.state->powerOnline)
        return discharging;
    // Both values must be known before they are compared; if either is missing, the answer stays
    // onMains.
    const bool full = battery.fullCapacity && battery.state->remainingCapacity &&
                      *battery.state->remainingCapacity >= *battery.fullCapacity;
    return full ? fullyCharged : onMains;
}

// Matches the name exactly, including case. An empty name gives unknownChemistry, but one not in
// the table gives otherChemistry.
int32_t chemistry(const std::string& technology)
{
    static const std::map<std::string, int32_t> known = {
        {"NiCd", 4},
        {"NiMH", 5},
        {"Li-ion", 6},
        {"Li-poly", 8},
        {"Unknown", unknownChemistry},
        {"", unknownChemistry},
    };
    const auto found = known.find(technology);
    return found == known.end() ? otherChemistry : found->second;
}

ResultObject batteryObject(const guard::BatteryDevice& battery)
{
    ResultObject object;
    object.set("Name", Variant::ofString(battery.name));
    object.set("BatteryStatus", Variant::ofInt32(batteryStatus(battery)));
    object.set("Chemistry", Variant::ofInt32(chemistry(battery.technology)));
    // The kernel reports micro-units; Windows milliwatt hours and millivolts.
    if (battery.designEnergy)
        object.set("DesignCapacity", Variant::ofInt32(int32_t(*battery.designEnergy / 1000)));
    // Set as text, unlike the capacity. The division drops the remainder: 11400500 microvolts
    // become "11400".
    if (battery.designVoltage)
        object.set("DesignVoltage", Variant::ofString(std::to_string(*battery.designVoltage / 1000)));
    // Multiplying by 100.0 makes this floating-point, so the result is rounded and not cut off:
    // 2000000 of 3000000 gives 67, not 66.
    if (battery.fullCapacity && battery.state && battery.state->remainingCapacity)
        object.set("EstimatedChargeRemaining",
                   Variant::ofInt32(int32_t(
                       std::lround(*battery.state->remainingCapacity * 100.0 / *battery.fullCapacity))));
    return object;
}

std::vector<guard::BatteryDevice> systemBatteries(const guard::SysfsTree& tree)
{
    std::vector<guard::BatteryDevice> found;
    // value_or returns a list of its own that lives as long as the loop, so its elements can be
    // moved out. If there is no list, the loop runs zero times.
    for (guard::BatteryDevice& battery :
         guard::PowerSupplies(tree.root()).batteries().value_or(std::vector<guard::BatteryDevice>{}))
    {
        if (battery.present && battery.systemBattery)
            found.push_back(std::move(battery));
    }
    return found;
}

} // namespace

ResultSet batteries(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const guard::BatteryDevice& battery : systemBatteries(tree))
    {
        ResultObject object = batteryObject(battery);
        object.set("Caption", Variant::ofString("Internal Battery"));
        object.set("Description", Variant::ofString("Internal Battery"));
        results.push_back(std::move(object));
    }
    return results;
}

// Gives an empty set when no battery has exactly this name. Caption and Description are not set
// here.
ResultSet portableBatteries(const guard::SysfsTree& tree, const std::string& name)
{
    ResultSet results;
    for (const guard::BatteryDevice& battery : systemBatteries(tree))
    {
        if (battery.name != name)
            continue;
        ResultObject object = batteryObject(battery);
        object.set("CapacityMultiplier", Variant::ofInt32(1));
        results.push_back(std::move(object));
    }
    return results;
}

} // namespace wmi::providers
