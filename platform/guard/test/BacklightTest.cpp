/*
 * Checks reading and setting of screen brightness against a temporary folder laid out like the
 * kernel's backlight class, so no real panel is touched. Each case builds its own FixtureTree,
 * hands its root to a Backlight, and then looks at the readings or reads back the files that
 * setFirst wrote. Levels go in and out as percent, while the files hold each device's raw units.
 */
#include "platform/guard/Backlight.h"

#include "platform/guard/testing/FixtureTree.h"

#include <gtest/gtest.h>

using guard::Backlight;
using guard::testing::FixtureTree;

namespace
{
void addBacklight(const FixtureTree& fixture, const std::string& name, const std::string& maximum,
                  const std::string& current)
{
    fixture.write("sys/class/backlight/" + name + "/max_brightness", maximum + "\n");
    // actual_brightness and brightness start out equal, so a later difference in brightness can
    // only come from a write by the code under test.
    fixture.write("sys/class/backlight/" + name + "/actual_brightness", current + "\n");
    fixture.write("sys/class/backlight/" + name + "/brightness", current + "\n");
}
} // namespace

TEST(Backlight, NoBacklightReadsNothingAndSetsNothing)
{
    FixtureTree fixture;
    const Backlight backlight(fixture.root());
    EXPECT_TRUE(backlight.query().empty());
    EXPECT_FALSE(backlight.setFirst(50));
}

TEST(Backlight, ReportsPercentOfTheMaximumWithLevelsUpToHundred)
{
    FixtureTree fixture;
    addBacklight(fixture, "acpi_video0", "15", "6");
    addBacklight(fixture, "intel_backlight", "120000", "90000");
    const auto readings = Backlight(fixture.root()).query();
    ASSERT_EQ(readings.size(), 2u);
    // Readings follow the order of the device names: 6 of 15 is 40 percent, then 90000 of 120000
    // is 75 percent.
    EXPECT_EQ(readings[0].current, 40u);
    EXPECT_EQ(readings[1].current, 75u);
    ASSERT_EQ(readings[1].levels.size(), 101u);
    EXPECT_EQ(readings[1].levels.front(), 0u);
    EXPECT_EQ(readings[1].levels.back(), 100u);
}

TEST(Backlight, SkipsBacklightsWithoutAUsableMaximum)
{
    FixtureTree fixture;
    // A maximum of 0 would make the percentage a division by zero, so the device has to be left
    // out of the readings.
    addBacklight(fixture, "broken", "0", "0");
    EXPECT_TRUE(Backlight(fixture.root()).query().empty());
}

TEST(Backlight, SetsTheFirstBacklightInItsOwnUnits)
{
    FixtureTree fixture;
    addBacklight(fixture, "acpi_video0", "15", "15");
    addBacklight(fixture, "intel_backlight", "120000", "120000");
    const Backlight backlight(fixture.root());
    ASSERT_TRUE(backlight.setFirst(40));
    // 40 percent of 15 raw steps is 6; the second device must keep its value.
    EXPECT_EQ(fixture.read("sys/class/backlight/acpi_video0/brightness"), "6\n");
    EXPECT_EQ(fixture.read("sys/class/backlight/intel_backlight/brightness"), "120000\n");
    // A request above 100 percent ends at the device's maximum, here 15.
    ASSERT_TRUE(backlight.setFirst(250));
    EXPECT_EQ(fixture.read("sys/class/backlight/acpi_video0/brightness"), "15\n");
}
