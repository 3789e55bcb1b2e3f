/*
 * Lays out the files of a made-up Linux machine below the root of a FixtureTree, for code that
 * reads sys, proc and etc under a root it is given. writeLaptop writes the whole machine and calls
 * addMonitor for the connected panel, which in turn takes the panel's EDID bytes from edidBlock.
 * The functions keep no state of their own: what they produce is the content of the tree passed
 * in.
 */
#pragma once

#include "platform/guard/testing/FixtureTree.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace sysinfo::testing
{

// A 128-byte EDID base block; with a name, its first descriptor is the monitor name.
inline std::string edidBlock(const std::string& name)
{
    // Bytes not set below stay zero, so the block carries no maker, size or timing data.
    std::string block(128, '\0');
    const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The length is given because the header starts with a zero byte, at which a plain C string
    // would end.
    block.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
    // Without a name the first descriptor is a serial-number text (tag 0xFF).
    std::string descriptor = {0, 0, 0, char(name.empty() ? 0xFF : 0xFC), 0};
    // A descriptor has 18 bytes: 5 of header and 13 of text. The text ends with a newline and is
    // padded with blanks. "LEN 14 Panel" has 12 characters and fills the field exactly with its
    // newline; a name of 13 or more is cut and gets no newline.
    std::string text = name.empty() ? "12345" : name;
    text = (text + "\n").substr(0, 13);
    text.resize(13, ' ');
    block.replace(54, 18, descriptor + text);
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = uint8_t(sum + uint8_t(block[i]));
    // Makes all 128 bytes add up to 0 modulo 256, as EDID demands. The header alone sums to 6 *
    // 255 = 1530, which is 250 modulo 256, and would need a 6 here. Change any byte only before
    // this step.
    block[127] = char(uint8_t(256 - sum));
    return block;
}

inline void addMonitor(const guard::testing::FixtureTree& tree, const std::string& connector,
                       const std::string& name)
{
    tree.write("sys/class/drm/" + connector + "/status", "connected\n");
    tree.write("sys/class/drm/" + connector + "/edid", edidBlock(name));
}

// A laptop: DMI, one processor package, two disks beside loop, zram and device-mapper devices,
// a PCI display adapter, a connected panel with an EDID, wireless, Bluetooth, an accelerometer,
// a webcam and a charging battery on mains.
inline void writeLaptop(const guard::testing::FixtureTree& tree)
{
    tree.write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    tree.write("sys/class/dmi/id/product_name", "20XW004GGE\n");
    tree.write("etc/os-release",
               "NAME=\"Example\"\nPRETTY_NAME=\"Example Linux 3.1 \\\"Quill\\\"\"\nVERSION_ID=\"3.1\"\n");

    std::string cpuinfo;
    // Four logical processors share physical id 0 and report two cores, so this is one package
    // with two cores and four threads.
    for (int cpu = 0; cpu < 4; ++cpu)
    {
        cpuinfo += "processor\t: " + std::to_string(cpu) +
                   "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 140\n"
                   "model name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\nstepping\t: 1\n"
                   "cpu MHz\t\t: 1190.000\nphysical id\t: 0\nsiblings\t: 4\ncpu cores\t: 2\n\n";
        tree.write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/cpuinfo_max_freq",
                   "4700000\n");
    }
    tree.write("proc/cpuinfo", cpuinfo);
    tree.write("proc/meminfo", "MemTotal:       16123456 kB\nMemFree:         1000000 kB\n");

    // The kernel counts sizes in 512-byte sectors: 1000215216 * 512 is 512110190592 bytes.
    tree.write("sys/block/nvme0n1/size", "1000215216\n");
    tree.write("sys/block/nvme0n1/device/model", "Samsung SSD 980 PRO 1TB                 \n");
    tree.write("sys/block/nvme0n1/removable", "0\n");
    tree.write("sys/block/sda/size", "62521344\n");
    tree.write("sys/block/sda/device/vendor", "SanDisk \n");
    tree.write("sys/block/sda/device/model", "Ultra Fit\n");
    tree.write("sys/block/sda/removable", "1\n");
    // These have a size above zero but no device folder, so being empty is not what sets them
    // apart from real disks.
    for (const char* virtualDisk : {"loop0", "zram0", "dm-0", "ram0"})
        tree.write(std::string("sys/block/") + virtualDisk + "/size", "2048\n");

    const std::string adapter = "sys/bus/pci/devices/0000:00:02.0/";
    tree.write(adapter + "class", "0x030000\n");
    tree.write(adapter + "vendor", "0x8086\n");
    tree.write(adapter + "device", "0x9a49\n");
    tree.makeFolder("sys/bus/pci/drivers/i915");
    // The target is relative to the adapter's folder: two levels up is sys/bus/pci, so the link
    // stays inside the tree. The adapter's files are written first because the folder that holds
    // the link must exist.
    std::filesystem::create_directory_symlink("../../drivers/i915", tree.root() + "/" + adapter + "driver");
    tree.write("sys/module/i915/version", "1.6.0\n");
    // A second PCI device of the network class, which a search for display adapters has to pass
    // over.
    tree.write("sys/bus/pci/devices/0000:00:14.3/class", "0x028000\n");

    tree.makeFolder("sys/class/drm/card0");
    addMonitor(tree, "card0-eDP-1", "LEN 14 Panel");
    tree.write("sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");

    tree.makeFolder("sys/class/net/wlp0s20f3/wireless");
    tree.write("sys/class/net/lo/operstate", "unknown\n");
    tree.makeFolder("sys/class/bluetooth/hci0");
    tree.write("sys/bus/iio/devices/iio:device0/name", "accel_3d\n");
    tree.write("sys/class/video4linux/video0/name", "Integrated Camera: Integrated C\n");
    tree.write("sys/class/video4linux/video0/index", "0\n");
    // Same name as video0 but index 1: one camera with two nodes, not two cameras.
    tree.write("sys/class/video4linux/video1/name", "Integrated Camera: Integrated C\n");
    tree.write("sys/class/video4linux/video1/index", "1\n");

    tree.addPowerSupply("AC", "Mains", {{"online", "1"}});
    // Energies are in microwatt-hours and the voltage in microvolts: 25 of 50 Wh is a charge of 50
    // percent, and 50 of 57 Wh is what is left of the design capacity.
    tree.addPowerSupply("BAT0", "Battery",
                        {{"status", "Charging"},
                         {"present", "1"},
                         {"technology", "Li-poly"},
                         {"energy_full_design", "57000000"},
                         {"energy_full", "50000000"},
                         {"energy_now", "25000000"},
                         {"voltage_min_design", "11520000"}});
}

} // namespace sysinfo::testing
