/*
 * Collects the batteries of the power-supply class, with their capacity, design data and charging
 * state. The batteries method lists the folder, settles once whether mains power is present, and
 * passes that answer to readBattery for each entry of type "Battery". Values a battery does not
 * report stay empty or take a stated default, so one missing file does not drop the device.
 */
#include "platform/guard/PowerSupplies.h"

namespace guard
{

namespace
{
const std::string powerSupplyFolder = "sys/class/power_supply/";
// Micro-ampere hours times microvolts are 10^-6 microwatt hours.
constexpr long long microPerUnit = 1000000;

// Both ends of one unit, so the level never mixes energy with charge.
struct CapacityPair
{
    double full = 0.0;
    double remaining = 0.0;
};

// Takes the first unit in which both values can be read. A battery with energy_full but no
// energy_now falls through to charge, and then to percent.
std::optional<CapacityPair> readCapacityPair(const SysfsTree& tree, const std::string& folder)
{
    for (const char* unit : {"energy", "charge"})
    {
        const auto full = tree.readInteger(folder + unit + "_full");
        const auto now = tree.readInteger(folder + unit + "_now");
        if (full && now)
            return CapacityPair{double(*full), double(*now)};
    }
    // A percentage is its own pair: capacity 80 becomes 80 of 100.
    if (const auto percent = tree.readInteger(folder + "capacity"))
        return CapacityPair{100.0, double(*percent)};
    return std::nullopt;
}
} // namespace

PowerSupplies::PowerSupplies(std::string root) : tree(std::move(root)) {}

std::optional<std::vector<BatteryDevice>> PowerSupplies::batteries(size_t maxDevices) const
{
    const auto names = tree.list(powerSupplyFolder);
    // A class folder that cannot be opened gives nothing, while one without batteries gives an
    // empty list.
    if (!names)
        return std::nullopt;
    const bool onMains = mainsOnline();
    std::vector<BatteryDevice> found;
    for (const std::string& name : *names)
    {
        // Checked before adding, so a limit of 0 gives an empty list. Only batteries count towards
        // the limit, not adapters.
        if (found.size() == maxDevices)
            break;
        const std::string folder = powerSupplyFolder + name + '/';
        if (tree.readText(folder + "type").value_or("") != "Battery")
            continue;
        BatteryDevice device = readBattery(folder, onMains);
        device.name = name;
        found.push_back(std::move(device));
    }
    return found;
}

bool PowerSupplies::mainsOnline() const
{
    for (const std::string& name : tree.list(powerSupplyFolder).value_or(std::vector<std::string>{}))
    {
        const std::string folder = powerSupplyFolder + name + '/';
        // One adapter online is enough; an unreadable online file counts as offline.
        if (tree.readText(folder + "type").value_or("") == "Mains" &&
            tree.readInteger(folder + "online").value_or(0) == 1)
            return true;
    }
    return false;
}

BatteryDevice PowerSupplies::readBattery(const std::string& folder, bool onMains) const
{
    BatteryDevice device;
    // Without a present file the battery is taken as there, since its folder exists.
    device.present = tree.readInteger(folder + "present").value_or(1) != 0;
    // Without a scope file the battery counts as one of the system.
    device.systemBattery = tree.readText(folder + "scope").value_or("System") != "Device";
    const auto capacity = readCapacityPair(tree, folder);
    // A full value of zero is left out, so callers do not get it as a divisor. The remaining value
    // is still reported below.
    if (capacity && capacity->full > 0.0)
        device.fullCapacity = capacity->full;
    device.designVoltage = tree.readInteger(folder + "voltage_min_design");
    device.designEnergy = tree.readInteger(folder + "energy_full_design");
    const auto designCharge = tree.readInteger(folder + "charge_full_design");
    // energy_full_design wins when it exists. Otherwise 4000000 microampere hours at 11100000
    // microvolts give 44400000 microwatt hours; multiplying before dividing keeps the fraction of
    // a volt.
    if (!device.designEnergy && designCharge && device.designVoltage)
        device.designEnergy = *designCharge * *device.designVoltage / microPerUnit;
    device.technology = tree.readText(folder + "technology").value_or("");
    // The state exists only if the status can be read. Texts other than "Charging", such as
    // "Full", leave charging false even on mains.
    if (const auto status = tree.readText(folder + "status"))
    {
        BatteryState state;
        state.charging = *status == "Charging";
        state.powerOnline = onMains;
        if (capacity)
            state.remainingCapacity = capacity->remaining;
        device.state = state;
    }
    return device;
}

} // namespace guard
