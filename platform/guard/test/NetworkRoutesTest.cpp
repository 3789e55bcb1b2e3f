/*
 * Checks how NetworkRoutes decides whether the machine has a default route and which interfaces
 * are loopbacks. The cases write a routing table in the format of /proc/net/route, and interface
 * files as under /sys/class/net, into a FixtureTree and pass its root on. A default route counts
 * only when the route is marked up and its interface is known, up and not a loopback.
 */
#include "platform/guard/NetworkRoutes.h"

#include "platform/guard/testing/FixtureTree.h"

#include <gtest/gtest.h>

using guard::NetworkRoutes;
using guard::testing::FixtureTree;

namespace
{
// The kernel's interface flags: up 0x1, loopback 0x8.
const char* const ethernetUp = "0x1003";
// Differs from ethernetUp only in the lowest bit, the up flag.
const char* const ethernetDown = "0x1002";
const char* const loopbackUp = "0x9";
// Has the up bit and lacks 0x8, so the tunnel is an up interface that is no loopback.
const char* const tunnelUp = "0x1091";
} // namespace

TEST(NetworkRoutes, DefaultRouteOverAnUpInterface)
{
    struct Case
    {
        const char* what;
        // The arrays behind these lists live as long as the cases array that is brace-initialised
        // with them; a Case copied to somewhere that outlives it would refer to dead storage.
        std::initializer_list<std::pair<std::string, std::string>> routes;
        bool expected;
    };
    // Route flags are hexadecimal: 0001 is up, 0002 is via a gateway and 0003 is both. So 0002
    // describes a route that is not in use.
    const Case cases[] = {
        {"default route on eth0", {{"eth0", "0003"}}, true},
        {"no default route", {}, false},
        {"default route on a down interface", {{"eth1", "0003"}}, false},
        {"default route on the loopback", {{"lo", "0003"}}, false},
        {"route not marked up", {{"eth0", "0002"}}, false},
        {"tunnel without carrier state", {{"tun0", "0001"}}, true},
        {"down interface first, then an up one", {{"eth1", "0003"}, {"wlan0", "0003"}}, true},
        {"interface unknown to the kernel", {{"ghost0", "0003"}}, false},
    };
    for (const Case& c : cases)
    {
        FixtureTree fixture;
        fixture.addInterface("eth0", "up", ethernetUp);
        fixture.addInterface("eth1", "down", ethernetDown);
        fixture.addInterface("wlan0", "up", ethernetUp);
        fixture.addInterface("lo", "unknown", loopbackUp);
        // Tunnels report the state "unknown" even while they work, so the up flag has to decide
        // here.
        fixture.addInterface("tun0", "unknown", tunnelUp);
        fixture.writeRoutes(c.routes);
        EXPECT_EQ(NetworkRoutes(fixture.root()).hasDefaultRoute(), c.expected) << c.what;
    }
}

TEST(NetworkRoutes, OnlyTheDefaultDestinationCounts)
{
    FixtureTree fixture;
    fixture.addInterface("eth0", "up", ethernetUp);
    // The row is up and on an up interface; only its nonzero destination and mask keep it from
    // being the default route.
    fixture.write("proc/net/route",
                  "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                  "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    EXPECT_FALSE(NetworkRoutes(fixture.root()).hasDefaultRoute());
}

TEST(NetworkRoutes, NoRoutingTableMeansNoConnection)
{
    FixtureTree fixture;
    // The interface is up, but proc/net/route is never written, so the table cannot be opened at
    // all.
    fixture.addInterface("eth0", "up", ethernetUp);
    EXPECT_FALSE(NetworkRoutes(fixture.root()).hasDefaultRoute());
}

TEST(NetworkRoutes, LoopbackByFlagsOrByName)
{
    FixtureTree fixture;
    fixture.addInterface("lo", "unknown", loopbackUp);
    fixture.addInterface("eth0", "up", ethernetUp);
    const NetworkRoutes routes(fixture.root());
    EXPECT_TRUE(routes.isLoopback("lo"));
    EXPECT_FALSE(routes.isLoopback("eth0"));
    // wlan9 has no folder in the fixture; an unknown interface is not taken for a loopback.
    EXPECT_FALSE(routes.isLoopback("wlan9"));
}
