#pragma once

#include "platform/wmi/QueryService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sysinfo
{

// One open query: the service, the connected namespace, the forward-only result and the object
// being read. A negative status means the query failed and there is nothing to walk.
struct WmiConnection
{
    std::shared_ptr<wmi::QueryService> locator;
    std::string services;
    std::unique_ptr<wmi::Enumerator> enumerator;
    const wmi::ResultObject* current = nullptr;
    int32_t status = 0;
};

// Starts the service, connects to the namespace and runs the query. A failing step prints its
// line on standard output and leaves its status in the connection.
WmiConnection wmiQuery(const std::string& nameSpace, const std::string& query);
// One step of the result walk: false at the end (or on a failed connection), else `current`
// holds the next object.
bool wmiNext(WmiConnection& connection);
void wmiClose(WmiConnection& connection);
// Runs the query and hands every result object to `visit`, then closes the connection.
void wmiForEach(const std::string& nameSpace, const std::string& query,
                const std::function<void(const wmi::ResultObject&)>& visit);

// A string property, as system text; false and `value` unchanged for any other type.
bool readWmiString(const wmi::ResultObject& object, const std::string& name, std::string& value);
// A 64-bit property: decimal text or a 64-bit number.
bool readWmiUInt64(const wmi::ResultObject& object, const std::string& name, uint64_t& value);
// A 16- or 32-bit property.
bool readWmiInt32(const wmi::ResultObject& object, const std::string& name, int32_t& value);

// Texts of the machine description are UTF-8, the system's 8-bit encoding here; control
// characters are dropped.
std::string systemText(const std::string& text);
// UTF-16 code units (one per element, low 16 bits), ending at the first zero; a unit that
// cannot be converted becomes a blank.
std::string systemTextFromUnits(const std::vector<int32_t>& units);

} // namespace sysinfo
