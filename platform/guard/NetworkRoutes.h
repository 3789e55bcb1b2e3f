#pragma once

#include "platform/guard/SysfsTree.h"

#include <optional>
#include <string>

namespace guard
{

// The IPv4 routing table of /proc/net/route and the interface states of
// /sys/class/net below a root folder.
class NetworkRoutes
{
public:
    explicit NetworkRoutes(std::string root = "/");

    // An up interface other than the loopback carries a default route.
    bool hasDefaultRoute() const;
    bool isInterfaceUp(const std::string& name) const;
    bool isLoopback(const std::string& name) const;

private:
    std::optional<unsigned long> interfaceFlags(const std::string& name) const;

    SysfsTree tree;
};

} // namespace guard
