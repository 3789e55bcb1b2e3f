/*
 * Builds the answers to the video, wireless, Bluetooth, accelerometer and webcam queries from
 * sysfs. Each provider lists one bus or class folder, drops the entries that are not the device
 * sought and turns the rest into result objects, in the order listed. A folder that cannot be
 * listed gives an empty set, not an error. Nothing is kept between calls, so an answer reflects
 * the tree at that moment.
 */
#include "platform/wmi/Providers.h"

#include <cctype>
#include <filesystem>

namespace wmi::providers
{

namespace
{

// Stands in for a folder that gives no list. value_or returns its vector by value, so a range-for
// over it stays valid after the optional is gone.
const std::vector<std::string> noEntries;

bool isFolder(const guard::SysfsTree& tree, const std::string& relative)
{
    return tree.list(relative).has_value();
}

// "0x10de" as the four upper-case digits Windows device ids carry.
std::string pciId(const std::string& text)
{
    std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
    // toupper is undefined for negative values, hence the cast to unsigned char. "0x10de" ends as
    // "10DE"; empty text stays empty.
    for (char& c : digits)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

// The last component of the `driver` link's target: a link to "../../bus/pci/drivers/nouveau"
// gives "nouveau". A device with no driver has no link; the error code then yields an empty name
// instead of an exception. `folder` must end in a slash.
std::string boundDriver(const guard::SysfsTree& tree, const std::string& folder)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(tree.path(folder + "driver"), error);
    return error ? std::string() : target.filename().string();
}

ResultObject describedDevice(const std::string& description, const std::string& connection)
{
    ResultObject object;
    object.set("Description", Variant::ofString(description));
    if (!connection.empty())
        object.set("NetConnectionID", Variant::ofString(connection));
    return object;
}

} // namespace

ResultSet videoControllers(const guard::SysfsTree& tree)
{
    // PCI base class 0x03: display controllers.
    const std::string displayClass = "0x03";
    ResultSet results;
    for (const std::string& address : tree.list("sys/bus/pci/devices").value_or(noEntries))
    {
        const std::string folder = "sys/bus/pci/devices/" + address + "/";
        // rfind from position 0 tests the prefix only: "0x030000" stays, "0x020000" is skipped,
        // and so is a device whose class cannot be read.
        if (tree.readText(folder + "class").value_or("").rfind(displayClass, 0) != 0)
            continue;
        const std::string vendor = pciId(tree.readText(folder + "vendor").value_or(""));
        const std::string device = pciId(tree.readText(folder + "device").value_or(""));
        const std::string driver = boundDriver(tree, folder);
        ResultObject controller;
        controller.set("PNPDeviceID", Variant::ofString("PCI\\VEN_" + vendor + "&DEV_" + device));
        controller.set("Description", Variant::ofString("PCI display adapter " + vendor + ":" + device +
                                                        (driver.empty() ? "" : " (" + driver + ")")));
        // Without a driver both Availability and DriverVersion stay absent. A module that
        // publishes no version file leaves out just the latter.
        if (!driver.empty())
        {
            // Availability 3: running at full power.
            controller.set("Availability", Variant::ofInt32(3));
            if (const auto version = tree.readText("sys/module/" + driver + "/version"))
                controller.set("DriverVersion", Variant::ofString(*version));
        }
        results.push_back(std::move(controller));
    }
    return results;
}

ResultSet wirelessAdapters(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& name : tree.list("sys/class/net").value_or(noEntries))
    {
        const std::string folder = "sys/class/net/" + name + "/";
        // Either folder is enough to mark an interface as wireless; a wired one has neither and is
        // skipped.
        if (isFolder(tree, folder + "wireless") || isFolder(tree, folder + "phy80211"))
            results.push_back(describedDevice("Wireless network adapter", name));
    }
    return results;
}

ResultSet bluetoothAdapters(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& name : tree.list("sys/class/bluetooth").value_or(noEntries))
    {
        // Connections appear as hci0:N beside their adapter.
        if (name.find(':') == std::string::npos)
            results.push_back(describedDevice("Bluetooth adapter", name));
    }
    return results;
}

ResultSet accelerometers(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& device : tree.list("sys/bus/iio/devices").value_or(noEntries))
    {
        const std::string name = tree.readText("sys/bus/iio/devices/" + device + "/name").value_or("");
        // Other sensors share this bus, so the name decides: "accel_3d" becomes "Accelerometer
        // (accel_3d)", while "gyro_3d" is passed over.
        if (name.find("accel") != std::string::npos)
            results.push_back(describedDevice("Accelerometer (" + name + ")", ""));
    }
    return results;
}

ResultSet webcams(const guard::SysfsTree& tree)
{
    ResultSet results;
    for (const std::string& node : tree.list("sys/class/video4linux").value_or(noEntries))
    {
        const std::string folder = "sys/class/video4linux/" + node + "/";
        // A camera opens several nodes (video, metadata); index 0 is the camera itself.
        if (tree.readInteger(folder + "index").value_or(0) != 0)
            continue;
        // A missing index counted as 0 above, but a node without a name is dropped, as its name is
        // the whole description.
        if (const auto name = tree.readText(folder + "name"))
            results.push_back(describedDevice(*name, ""));
    }
    return results;
}

} // namespace wmi::providers
