/*
 * Checks how PowerSupplies turns the kernel's power-supply class into batteries and a mains state.
 * Each case writes small one-value files for named supplies into a FixtureTree, and the reader is
 * created on its root. The cases cover which supplies count as batteries, which of several
 * capacity units is chosen, how charging and mains state are told apart, and what is reported when
 * files are missing.
 */
#include "platform/guard/PowerSupplies.h"

#include "platform/guard/testing/FixtureTree.h"

#include <gtest/gtest.h>

using guard::PowerSupplies;
using guard::testing::FixtureTree;

TEST(PowerSupplies, NoPowerSupplyClassGivesNothing)
{
    FixtureTree fixture;
    // Without the class folder the result is an empty optional, meaning unknown; the next test
    // shows the other outcome, a list that is there but has no entries.
    EXPECT_FALSE(PowerSupplies(fixture.root()).batteries());
    EXPECT_FALSE(PowerSupplies(fixture.root()).mainsOnline());
}

TEST(PowerSupplies, DesktopWithMainsOnlyHasNoBattery)
{
    FixtureTree fixture;
    fixture.addPowerSupply("AC", "Mains", {{"online", "1"}});
    const PowerSupplies supplies(fixture.root());
    // The assertion guards the dereference below it: the class folder exists, so there must be a
    // list, even one without batteries.
    ASSERT_TRUE(supplies.batteries());
    EXPECT_TRUE(supplies.batteries()->empty());
    EXPECT_TRUE(supplies.mainsOnline());
}

TEST(PowerSupplies, CapacityComesInOneUnitPerBattery)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<std::string, std::string>> files;
        std::optional<double> full;
        std::optional<double> remaining;
    };
    // Full and remaining capacity must come from the same unit, or their ratio means nothing.
    // Energy is preferred, then charge, then percent with 100 as full: the first case also has
    // capacity 40 but reports 50000000 and 20000000. With energy_full present and energy_now
    // missing, the energy pair is dropped as a whole and charge gives 4000 and 3000.
    const Case cases[] = {
        {"energy",
         {{"status", "Discharging"},
          {"energy_full", "50000000"},
          {"energy_now", "20000000"},
          {"capacity", "40"}},
         50000000.0,
         20000000.0},
        {"charge",
         {{"status", "Discharging"}, {"charge_full", "4000000"}, {"charge_now", "1000000"}},
         4000000.0,
         1000000.0},
        {"energy_now missing falls back to charge",
         {{"status", "Discharging"},
          {"energy_full", "50000000"},
          {"charge_full", "4000"},
          {"charge_now", "3000"}},
         4000.0,
         3000.0},
        {"capacity in percent", {{"status", "Full"}, {"capacity", "87"}}, 100.0, 87.0},
        {"no capacity at all", {{"status", "Unknown"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        fixture.addPowerSupply("BAT0", "Battery", c.files);
        const auto batteries = PowerSupplies(fixture.root()).batteries();
        ASSERT_TRUE(batteries && batteries->size() == 1) << c.what;
        const guard::BatteryDevice& battery = batteries->front();
        EXPECT_EQ(battery.fullCapacity, c.full) << c.what;
        // The state must exist even when no capacity can be read; then only the remaining capacity
        // in it is unset.
        ASSERT_TRUE(battery.state) << c.what;
        EXPECT_EQ(battery.state->remainingCapacity, c.remaining) << c.what;
    }
}

TEST(PowerSupplies, ChargingAndMainsState)
{
    // Columns are the battery's status, the mains supply's online file, and the expected charging
    // and powerOnline. Being on mains does not imply charging: "Full" and "Not charging" both give
    // false with the mains online.
    const std::tuple<const char*, const char*, bool, bool> cases[] = {
        {"Charging", "1", true, true},
        {"Discharging", "0", false, false},
        {"Full", "1", false, true},
        {"Not charging", "1", false, true},
    };
    for (const auto& [status, online, charging, powerOnline] : cases)
    {
        FixtureTree fixture;
        // powerOnline is reported with the battery, but its value comes from this separate supply.
        fixture.addPowerSupply("ADP1", "Mains", {{"online", online}});
        fixture.addPowerSupply("BAT0", "Battery", {{"status", status}, {"capacity", "50"}});
        const auto batteries = PowerSupplies(fixture.root()).batteries();
        ASSERT_TRUE(batteries && batteries->size() == 1);
        ASSERT_TRUE(batteries->front().state);
        EXPECT_EQ(batteries->front().state->charging, charging) << status;
        EXPECT_EQ(batteries->front().state->powerOnline, powerOnline) << status;
    }
}

TEST(PowerSupplies, TellsEmptySlotsAndPeripheralBatteriesApart)
{
    FixtureTree fixture;
    fixture.addPowerSupply("BAT0", "Battery",
                           {{"present", "1"}, {"status", "Discharging"}, {"capacity", "60"}});
    // An empty slot stays in the list and is marked as not present, so callers have to look at the
    // flag and not just at the number of entries.
    fixture.addPowerSupply("BAT1", "Battery", {{"present", "0"}});
    // The scope "Device" marks the battery of a peripheral such as a mouse, which does not power
    // the machine. It is listed too, with systemBattery false.
    fixture.addPowerSupply("hidpp_battery_0", "Battery",
                           {{"scope", "Device"}, {"capacity", "90"}, {"status", "Discharging"}});
    // Neither a battery nor mains, so it adds no entry: four supplies give three batteries.
    fixture.addPowerSupply("ucsi-source-psy-USBC000:001", "USB", {{"online", "0"}});
    const auto batteries = PowerSupplies(fixture.root()).batteries();
    ASSERT_TRUE(batteries);
    ASSERT_EQ(batteries->size(), 3u);
    // The indexes below rely on the batteries coming in name order.
    EXPECT_EQ((*batteries)[0].name, "BAT0");
    EXPECT_TRUE((*batteries)[0].present && (*batteries)[0].systemBattery);
    EXPECT_FALSE((*batteries)[1].present);
    EXPECT_FALSE((*batteries)[2].systemBattery);
}

TEST(PowerSupplies, StopsAfterTheGivenNumberOfBatteries)
{
    FixtureTree fixture;
    for (const char* name : {"BAT0", "BAT1", "BAT2"})
        fixture.addPowerSupply(name, "Battery", {{"capacity", "10"}});
    // The argument is an upper limit: three batteries exist and two are returned.
    EXPECT_EQ(PowerSupplies(fixture.root()).batteries(2)->size(), 2u);
}

TEST(PowerSupplies, DesignEnergyVoltageAndTechnology)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<std::string, std::string>> files;
        std::optional<long long> energy;
        std::optional<long long> voltage;
        const char* technology;
    };
    // Design energy is in microwatt-hours. From a charge it is microampere-hours times microvolts
    // divided by a million: 4000000 * 7600000 / 1000000 = 30400000. The product before the
    // division is about 3 * 10^13, which needs 64 bits. A charge without a design voltage cannot
    // be converted, so the energy stays unset.
    const Case cases[] = {
        {"energy",
         {{"energy_full_design", "57000000"}, {"voltage_min_design", "11520000"}, {"technology", "Li-poly"}},
         57000000,
         11520000,
         "Li-poly"},
        // 4000 mAh at 7.6 V.
        {"charge at the design voltage",
         {{"charge_full_design", "4000000"}, {"voltage_min_design", "7600000"}, {"technology", "Li-ion"}},
         30400000,
         7600000,
         "Li-ion"},
        {"charge without a voltage", {{"charge_full_design", "4000000"}}, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        fixture.addPowerSupply("BAT0", "Battery", c.files);
        const auto batteries = PowerSupplies(fixture.root()).batteries();
        ASSERT_TRUE(batteries && batteries->size() == 1) << c.what;
        EXPECT_EQ(batteries->front().designEnergy, c.energy) << c.what;
        EXPECT_EQ(batteries->front().designVoltage, c.voltage) << c.what;
        EXPECT_EQ(batteries->front().technology, c.technology) << c.what;
    }
}
