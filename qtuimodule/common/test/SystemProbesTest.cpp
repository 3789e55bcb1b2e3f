/*
 * Checks the battery, network and server address probes against small made-up trees of system
 * files. The battery and network tests fill a FixtureTree with power supplies, interfaces or
 * routes and hand its root() to the probe, so the hardware and routes of the machine running them
 * don't decide the result. The last test works on the process environment and QSettings instead,
 * and so has to clear both before it starts and tidy up at its end.
 */
#include "qtuimodule/common/services/SystemProbes.h"

#include "platform/guard/testing/FixtureTree.h"

#include <QSettings>
#include <cstdlib>
#include <gtest/gtest.h>

using guard::testing::FixtureTree;

namespace
{
// Not a loopback address, so the answer has to come from the routes and interfaces of the fixture.
const QString remoteServer = QStringLiteral("https://corvane.example:8443");

// Starts from a new BatteryStatus on each call, so nothing carries over from an earlier query; a
// field the probe leaves alone shows its default.
BatteryStatus queried(const FixtureTree& fixture)
{
    BatteryStatus status;
    queryBatteryStatus(status, fixture.root());
    return status;
}
} // namespace

TEST(SystemProbes, MachineWithoutBatteriesKeepsTheCallersValues)
{
    FixtureTree withMains;
    withMains.addPowerSupply("AC", "Mains", {{"online", "1"}});
    FixtureTree withoutClass;
    for (const FixtureTree* fixture : {&withMains, &withoutClass})
    {
        // Each value differs from what a write would leave: the first tree's mains is online while
        // powerOnline starts false, and -1.0 is no level a battery can have.
        BatteryStatus status;
        status.charging = true;
        status.powerOnline = false;
        status.level = -1.0;
        queryBatteryStatus(status, fixture->root());
        EXPECT_TRUE(status.charging);
        EXPECT_FALSE(status.powerOnline);
        EXPECT_EQ(status.level, -1.0);
        EXPECT_FALSE(hasBattery(fixture->root()));
    }
}

TEST(SystemProbes, BatteryLevelFromEnergyChargeOrCapacity)
{
    struct Case
    {
        const char* what;
        // The list doesn't own its pairs: they live as long as the array initialised with them, so
        // a Case must not outlive it.
        std::initializer_list<std::pair<std::string, std::string>> files;
        double level;
    };
    // Energy and charge give now / full, 10000000 / 40000000 = 0.25, while capacity is a
    // percentage, 63 giving 0.63. Without a status the level stays 0.0 although the same energy
    // figures would give 0.25, yet the battery still counts as there.
    const Case cases[] = {
        {"energy",
         {{"status", "Discharging"}, {"energy_full", "40000000"}, {"energy_now", "10000000"}},
         0.25},
        {"charge", {{"status", "Discharging"}, {"charge_full", "5000000"}, {"charge_now", "4000000"}}, 0.8},
        {"capacity", {{"status", "Discharging"}, {"capacity", "63"}}, 0.63},
        {"full capacity but no status", {{"energy_full", "40000000"}, {"energy_now", "10000000"}}, 0.0},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        fixture.addPowerSupply("BAT0", "Battery", c.files);
        EXPECT_NEAR(queried(fixture).level, c.level, 1e-6) << c.what;
        EXPECT_TRUE(hasBattery(fixture.root())) << c.what;
    }
}

TEST(SystemProbes, ChargingAndMainsOnline)
{
    FixtureTree fixture;
    fixture.addPowerSupply("AC", "Mains", {{"online", "1"}});
    fixture.addPowerSupply("BAT0", "Battery", {{"status", "Charging"}, {"capacity", "50"}});
    const BatteryStatus charging = queried(fixture);
    EXPECT_TRUE(charging.charging);
    EXPECT_TRUE(charging.powerOnline);
    EXPECT_NEAR(charging.level, 0.5, 1e-6);

    // Rewrites the same tree, so the second query must read the files again.
    fixture.write("sys/class/power_supply/AC/online", "0\n");
    fixture.write("sys/class/power_supply/BAT0/status", "Discharging\n");
    const BatteryStatus onBattery = queried(fixture);
    EXPECT_FALSE(onBattery.charging);
    EXPECT_FALSE(onBattery.powerOnline);
}

TEST(SystemProbes, LastSystemBatteryWinsAndOthersAreIgnored)
{
    // BAT1 has to win with 30 / 100 = 0.3 and not charging. BAT0 would give 0.9, and the mouse
    // 0.05, both charging; BAT2 and the mouse come after BAT1, so taking either as the last would
    // show.
    FixtureTree fixture;
    fixture.addPowerSupply("BAT0", "Battery",
                           {{"status", "Charging"}, {"energy_full", "100"}, {"energy_now", "90"}});
    fixture.addPowerSupply("BAT1", "Battery",
                           {{"status", "Discharging"}, {"energy_full", "100"}, {"energy_now", "30"}});
    fixture.addPowerSupply("BAT2", "Battery", {{"present", "0"}, {"status", "Unknown"}});
    fixture.addPowerSupply("hid-mouse-battery", "Battery",
                           {{"scope", "Device"}, {"status", "Charging"}, {"capacity", "5"}});
    const BatteryStatus status = queried(fixture);
    EXPECT_FALSE(status.charging);
    EXPECT_NEAR(status.level, 0.3, 1e-6);
}

TEST(SystemProbes, PeripheralBatteryAloneIsNoSystemBattery)
{
    FixtureTree fixture;
    fixture.addPowerSupply("hidpp_battery_0", "Battery",
                           {{"scope", "Device"}, {"status", "Discharging"}, {"capacity", "70"}});
    EXPECT_FALSE(hasBattery(fixture.root()));
}

TEST(SystemProbes, InternetByDefaultRouteOverAnUpInterface)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<std::string, std::string>> routes;
        const char* operstate;
        bool expected;
    };
    // Neither half is enough alone: eth0 up without a route fails, and so does its route while it
    // is down.
    const Case cases[] = {
        {"default route present", {{"eth0", "0003"}}, "up", true},
        {"default route absent", {}, "up", false},
        {"interface down", {{"eth0", "0003"}}, "down", false},
        {"only the loopback", {{"lo", "0001"}}, "up", false},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        fixture.addInterface("lo", "unknown", "0x9");
        fixture.addInterface("eth0", c.operstate, "0x1003");
        fixture.writeRoutes(c.routes);
        EXPECT_EQ(isInternetConnected(remoteServer, fixture.root()), c.expected) << c.what;
    }
}

TEST(SystemProbes, LoopbackServerCountsAsConnected)
{
    // With an empty route table, only the address itself can make the answer true.
    FixtureTree offline;
    offline.writeRoutes({});
    for (const char* url : {"https://127.0.0.1:8443", "https://localhost/client", "http://[::1]:48080",
                            "127.0.0.2:8443", "https://LOCALHOST"})
        EXPECT_TRUE(isInternetConnected(QString::fromLatin1(url), offline.root())) << url;
    // The third host merely begins with a loopback address; it is a name, so a prefix match would
    // be wrong.
    for (const char* url :
         {"https://corvane.example", "https://10.0.0.1", "https://127.0.0.1.example.org", ""})
        EXPECT_FALSE(isInternetConnected(QString::fromLatin1(url), offline.root())) << url;
}

TEST(SystemProbes, ServerAddressFromTheEnvironmentElseTheSettingElseTheLoopbackServer)
{
    const char* previous = std::getenv("CORVANE_SERVER_URL");
    // Copied because changing the environment may invalidate the pointer getenv returned;
    // afterwards the pointer is only compared with null.
    const std::string kept = previous ? previous : "";
    unsetenv("CORVANE_SERVER_URL");
    QSettings().remove(QStringLiteral("serverUrl"));
    EXPECT_TRUE(isLoopbackServer(configuredServerUrl()));
    EXPECT_TRUE(isInternetConnected());
    QSettings().setValue(QStringLiteral("serverUrl"), QStringLiteral("https://setting.example/client"));
    EXPECT_EQ(configuredServerUrl(), QStringLiteral("https://setting.example/client"));
    // The setting is still stored here, which shows that the environment outranks it.
    setenv("CORVANE_SERVER_URL", "https://corvane.example", 1);
    EXPECT_EQ(configuredServerUrl(), QStringLiteral("https://corvane.example"));
    EXPECT_FALSE(isLoopbackServer(configuredServerUrl()));
    QSettings().remove(QStringLiteral("serverUrl"));
    if (previous)
        setenv("CORVANE_SERVER_URL", kept.c_str(), 1);
    else
        unsetenv("CORVANE_SERVER_URL");
}
