/*
 * Finds wireless, Bluetooth, accelerometer, camera and battery hardware through WMI queries and
 * turns the answers into Store keys. collectPeripherals queries and writes in one go. Batteries
 * take two steps: collectBattery fills a list of records, completing them from a second WMI class
 * where needed, and writeBattery later derives the keys from that list. Each connection opened
 * here by hand is closed again on every path, whether or not a row was found.
 */
#include "sysinfo/PeripheralInfo.h"

#include "platform/wmi/Queries.h"
#include "sysinfo/Keys.h"
#include "sysinfo/Wmi.h"

namespace sysinfo
{

namespace
{

// Stands for unknown in both the status and the chemistry, and equals the defaults in BatteryInfo.
constexpr uint32_t unknown = 2;
// Win32_Battery reports an unknown design capacity so.
constexpr uint32_t capacityNotReported = 0xFFFFFFFF;

// Only asks for the first row, since one match is enough to answer the question.
bool hasObject(const std::string& query)
{
    WmiConnection connection = wmiQuery(wmi::queries::cimv2Namespace, query);
    const bool found = wmiNext(connection);
    wmiClose(connection);
    return found;
}

// A 32-bit property when present as one; the field keeps `fallback` otherwise.
uint32_t readUInt32(const wmi::ResultObject& object, const std::string& name, uint32_t fallback)
{
    // The value travels as a signed number and is cast back: -1 becomes 0xFFFFFFFF, so the full
    // unsigned range survives.
    int32_t value = 0;
    return readWmiInt32(object, name, value) ? uint32_t(value) : fallback;
}

// Missing numbers get the same markers as a fresh BatteryInfo: 2 for status and chemistry, 0 for
// capacity and charge.
BatteryInfo readBattery(const wmi::ResultObject& object)
{
    BatteryInfo battery;
    readWmiString(object, "Name", battery.name);
    readWmiString(object, "Caption", battery.caption);
    readWmiString(object, "Description", battery.description);
    battery.status = readUInt32(object, "BatteryStatus", unknown);
    battery.chemistry = readUInt32(object, "Chemistry", unknown);
    battery.designCapacity = readUInt32(object, "DesignCapacity", 0);
    battery.estimatedChargeRemaining = readUInt32(object, "EstimatedChargeRemaining", 0);
    readWmiUInt64(object, "DesignVoltage", battery.designVoltage);
    return battery;
}

// What the portable-battery class adds to a record that left values unknown.
void completeFromPortableBattery(BatteryInfo& battery)
{
    // The battery is looked up by name, so the caller must not pass a record without one.
    WmiConnection connection =
        wmiQuery(wmi::queries::cimv2Namespace,
                 wmi::queries::portableBatteryPrefix + wmi::queries::quoteString(battery.name));
    if (wmiNext(connection))
    {
        // Belongs to the open connection, so everything is read from it before wmiClose.
        const wmi::ResultObject& portable = *connection.current;
        // Status and chemistry are replaced only while they are unknown, and the voltage only
        // while it is 0, so values from the first query win.
        if (battery.status == unknown)
            battery.status = readUInt32(portable, "BatteryStatus", battery.status);
        if (battery.chemistry == unknown)
            battery.chemistry = readUInt32(portable, "Chemistry", battery.chemistry);
        int32_t capacity = 0;
        if (battery.designCapacity == 0 && readWmiInt32(portable, "DesignCapacity", capacity))
        {
            battery.designCapacity = uint32_t(capacity);
            int32_t multiplier = 0;
            // The capacity is given in units of the multiplier: 5200 with a multiplier of 10
            // becomes 52000. Without a multiplier it stands as read.
            if (readWmiInt32(portable, "CapacityMultiplier", multiplier))
                battery.designCapacity *= uint32_t(multiplier);
        }
        if (battery.designVoltage == 0)
            readWmiUInt64(portable, "DesignVoltage", battery.designVoltage);
    }
    wmiClose(connection);
}

// The names start at chemistry code 3, hence the offset: 3 gives "Lead Acid", 6 gives names[3],
// "Lithium-ion", and 8 the last one. Codes outside 3 to 8, unknown included, give "".
std::string technologyName(uint32_t chemistry)
{
    const char* const names[] = {"Lead Acid",   "Nickel Cadmium", "Nickel Metal Hydride",
                                 "Lithium-ion", "Zinc air",       "Lithium Polymer"};
    return chemistry >= 3 && chemistry <= 8 ? names[chemistry - 3] : "";
}

} // namespace

bool hasWirelessAdapter()
{
    return hasObject(wmi::queries::wirelessAdapters);
}

bool hasBluetoothAdapter()
{
    return hasObject(wmi::queries::bluetoothAdapters);
}

bool hasAccelerometer()
{
    return hasObject(wmi::queries::accelerometers);
}

// Takes the description of the first match; further cameras are not looked at.
std::string findWebcam()
{
    WmiConnection connection = wmiQuery(wmi::queries::cimv2Namespace, wmi::queries::webcams);
    std::string description;
    if (wmiNext(connection))
        readWmiString(*connection.current, "Description", description);
    wmiClose(connection);
    return description;
}

// Appends to the list without clearing it, in the order WMI returns the batteries.
void collectBattery(std::vector<BatteryInfo>& batteries)
{
    // The portable-battery query runs while the battery query is still open.
    wmiForEach(wmi::queries::cimv2Namespace, wmi::queries::batteries,
               [&](const wmi::ResultObject& object)
               {
                   BatteryInfo battery = readBattery(object);
                   if (!battery.name.empty() && (battery.status == unknown || battery.chemistry == unknown ||
                                                 battery.designCapacity == capacityNotReported))
                       completeFromPortableBattery(battery);
                   batteries.push_back(battery);
               });
}

// The three adapter flags are always written, as true or false. The camera's count, type and name
// keys exist only when one was found.
void collectPeripherals(Store& store)
{
    store.setBool(keys::FEATURES_WIFI, hasWirelessAdapter());
    store.setBool(keys::FEATURES_BLUETOOTH, hasBluetoothAdapter());
    store.setBool(keys::FEATURES_ACCELEROMETER, hasAccelerometer());
    const std::string camera = findWebcam();
    // The description doubles as the sign that there is a camera, so an empty one counts as none.
    store.setBool(keys::FEATURES_CAMERA_FACE, !camera.empty());
    if (camera.empty())
        return;
    store.setInt(keys::CAMERA_COUNT, 1);
    store.setString(makeKey(keys::CAMERA, 0, keys::CAMERA_ITEM_TYPE), "CAMERA_TYPE_FRONT");
    store.setString(makeKey(keys::CAMERA, 0, keys::CAMERA_ITEM_MAJOR), camera);
}

// Describes only the first battery of the list. An empty list writes "NotPresent" and none of the
// other battery keys.
void writeBattery(const std::vector<BatteryInfo>& batteries, Store& store)
{
    if (batteries.empty())
    {
        store.setString(keys::BATTERY_MAJOR, "NotPresent");
        return;
    }
    const BatteryInfo& battery = batteries.front();
    // Status 2, 3 and 6 to 9 count as connected, and 6 to 9 also as charging, so charging implies
    // connected. The unknown status 2 therefore reads as connected but not charging.
    const bool connected =
        (battery.status >= 2 && battery.status <= 3) || (battery.status >= 6 && battery.status <= 9);
    const bool charging = battery.status >= 6 && battery.status <= 9;
    store.setBool(keys::BATTERY_IS_CHARGING, charging);
    store.setBool(keys::BATTERY_IS_CONNECTED, connected);
    // Turns percent into a fraction: 87 becomes 0.87.
    store.setDouble(keys::BATTERY_LEVEL, battery.estimatedChargeRemaining * 0.01);
    // Milliwatt hours times 1000 over millivolts gives milliamp hours: 50000 mWh at 11100 mV is
    // 4504, rounded down. The check prevents a division by zero, and the product is formed in 64
    // bits because a capacity above 4294967 would overflow 32.
    if (battery.designCapacity != 0 && battery.designVoltage != 0)
        store.setLong(keys::BATTERY_MAH,
                      int64_t(uint64_t(battery.designCapacity) * 1000 / battery.designVoltage));
    const std::string technology = technologyName(battery.chemistry);
    if (!technology.empty())
        store.setString(keys::BATTERY_TECHNOLOGY, technology);
}

} // namespace sysinfo
