#pragma once

#include <optional>
#include <string>

// The namespaces and query texts the query service answers, exactly as the machine-description
// collector sends them.
namespace wmi::queries
{

inline const std::string cimv2Namespace = "ROOT\\CIMV2";
inline const std::string wmiNamespace = "ROOT\\WMI";

inline const std::string computerSystem = "SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem";
inline const std::string monitorIds = "select * from WmiMonitorID";
inline const std::string processors = "select Manufacturer, Name, Description, MaxClockSpeed, NumberOfCores, "
                                      "NumberOfLogicalProcessors FROM Win32_Processor";
inline const std::string memoryModules = "SELECT Capacity, MemoryType, Speed FROM CIM_PhysicalMemory";
inline const std::string diskDrives =
    "SELECT Caption, Name, Description, DeviceID, InterfaceType, MediaType, Model, "
    "PNPDeviceID, SerialNumber, Size FROM Win32_DiskDrive";
inline const std::string videoControllers =
    "SELECT Description, Availability, DriverVersion, PNPDeviceID FROM Win32_VideoController";
inline const std::string wirelessAdapters = "select *  from Win32_NetworkAdapter where NetConnectionID like "
                                            "'%Wireless%' or Description like '%Wireless%'";
inline const std::string bluetoothAdapters = "select *  from Win32_NetworkAdapter where NetConnectionID like "
                                             "'%Bluetooth%' or Description like '%Bluetooth%'";
inline const std::string accelerometers =
    "select * from Win32_PnPEntity where Description like '%Accelerometer%'";
inline const std::string webcams = "select Description from Win32_PnPEntity where Description like "
                                   "'%Webcam%' or Description like '%USB Video%'";
inline const std::string batteries =
    "SELECT Name, BatteryStatus, Caption, Chemistry, Description, DesignCapacity, "
    "DesignVoltage, EstimatedChargeRemaining FROM Win32_Battery";
// Followed by the battery's name as a quoted string literal.
inline const std::string portableBatteryPrefix =
    "SELECT Name, BatteryStatus, Chemistry, DesignCapacity, "
    "CapacityMultiplier, DesignVoltage FROM Win32_PortableBattery "
    "WHERE Name = ";

// A double-quoted WQL string literal: backslashes and double quotes escaped with a backslash.
std::string quoteString(const std::string& text);
// The text of a literal that makes up all of `literal`; nothing when it is not one literal.
std::optional<std::string> unquoteString(const std::string& literal);

} // namespace wmi::queries
