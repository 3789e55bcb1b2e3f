#include "platform/wmi/QueryService.h"

#include "platform/guard/testing/FixtureTree.h"
#include "platform/wmi/Queries.h"

#include <gtest/gtest.h>

namespace
{

using guard::testing::FixtureTree;

wmi::ResultSet run(wmi::QueryService& service, const std::string& query,
                   int32_t expectedStatus = wmi::status::ok)
{
    std::unique_ptr<wmi::Enumerator> results;
    EXPECT_EQ(service.execQuery(wmi::queries::cimv2Namespace, query, results), expectedStatus) << query;
    wmi::ResultSet objects;
    const wmi::ResultObject* object = nullptr;
    while (results && results->next(object) == wmi::status::ok)
        objects.push_back(*object);
    return objects;
}

TEST(WqlString, QuotesRoundTrip)
{
    struct Case
    {
        const char* text;
        const char* literal;
    };
    const Case cases[] = {
        {"BAT0", "\"BAT0\""}, {"A \"B\"", "\"A \\\"B\\\"\""}, {"C:\\x", "\"C:\\\\x\""}, {"", "\"\""}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(wmi::queries::quoteString(c.text), c.literal);
        EXPECT_EQ(wmi::queries::unquoteString(c.literal), std::optional<std::string>(c.text));
    }
    for (const char* broken : {"BAT0", "\"BAT0", "\"BAT0\" OR 1=1", "\"BAT0\\\"", ""})
        EXPECT_FALSE(wmi::queries::unquoteString(broken)) << broken;
}

TEST(QueryService, AnswersOnlyItsNamespacesAndQueries)
{
    FixtureTree tree;
    wmi::QueryService service(tree.root());
    EXPECT_EQ(service.start(), wmi::status::ok);
    EXPECT_EQ(service.connect("ROOT\\CIMV2"), wmi::status::ok);
    EXPECT_EQ(service.connect("ROOT\\WMI"), wmi::status::ok);
    EXPECT_EQ(service.connect("root\\cimv2x"), wmi::status::invalidNamespace);
    run(service, "SELECT Manufacturer FROM Win32_ComputerSystem", wmi::status::invalidQuery);
    // The computer system is always there, even with nothing to tell.
    const auto computer = run(service, wmi::queries::computerSystem);
    ASSERT_EQ(computer.size(), 1u);
    EXPECT_FALSE(computer[0].get("Manufacturer"));
    EXPECT_EQ(service.queries().size(), 2u);
    EXPECT_EQ(service.queries()[0].query, "SELECT Manufacturer FROM Win32_ComputerSystem");

    EXPECT_EQ(wmi::QueryService(tree.root() + "/missing").start(), wmi::status::serviceUnavailable);
}

TEST(QueryService, PortableBatteryIsFoundByItsExactName)
{
    FixtureTree tree;
    tree.addPowerSupply("BAT\"1", "Battery", {{"status", "Discharging"}, {"capacity", "40"}});
    tree.addPowerSupply("hidpp_battery_0", "Battery", {{"scope", "Device"}, {"capacity", "90"}});
    wmi::QueryService service(tree.root());

    const auto batteries = run(service, wmi::queries::batteries);
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].get("Name")->text, "BAT\"1");
    EXPECT_EQ(batteries[0].get("BatteryStatus")->int32, 1);
    EXPECT_EQ(batteries[0].get("EstimatedChargeRemaining")->int32, 40);

    const std::string prefix = wmi::queries::portableBatteryPrefix;
    EXPECT_EQ(run(service, prefix + "\"BAT\\\"1\"").size(), 1u);
    EXPECT_TRUE(run(service, prefix + "\"BAT1\"").empty());
    EXPECT_TRUE(run(service, prefix + "\"hidpp_battery_0\"").empty());
    run(service, prefix + "\"BAT\"1\"", wmi::status::invalidQuery);
}

TEST(QueryService, DisksLeaveOutVirtualBlockDevices)
{
    FixtureTree tree;
    for (const char* name : {"loop3", "ram0", "zram0", "dm-1", "vda", "sr0"})
        tree.write(std::string("sys/block/") + name + "/size", "4096\n");
    tree.write("sys/block/vda/device/vendor", "0x1af4\n");
    wmi::QueryService service(tree.root());
    const auto disks = run(service, wmi::queries::diskDrives);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].get("Caption")->text, "sr0");
    EXPECT_EQ(disks[1].get("Caption")->text, "0x1af4 vda");
    EXPECT_EQ(disks[1].get("Size")->text, "2097152");
    EXPECT_EQ(disks[1].get("MediaType")->text, "Fixed hard disk media");
}

} // namespace
