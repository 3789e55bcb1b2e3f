#pragma once

#include "platform/guard/testing/FixtureTree.h"

#include <cstdint>
#include <string>

namespace wmi::testing
{

// The fields of an SMBIOS memory-device record (type 17) that the memory query reads.
struct MemoryDevice
{
    uint16_t size = 0;
    uint8_t type = 0;
    uint16_t speed = 0;
    uint32_t extendedSize = 0;
    uint32_t extendedSpeed = 0;
    // 0x28 is the record of SMBIOS 2.8, 0x5C that of 3.3 with the extended speed.
    uint8_t length = 0x28;
};

// The record as the kernel exports it: the formatted area, then an empty string set.
inline std::string memoryDeviceRecord(const MemoryDevice& device)
{
    std::string record(device.length, '\0');
    const auto put = [&](size_t offset, uint32_t value, size_t count)
    {
        for (size_t i = 0; i < count && offset + i < record.size(); ++i)
            record[offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(0x00, 17, 1);
    put(0x01, device.length, 1);
    put(0x0C, device.size, 2);
    put(0x12, device.type, 1);
    put(0x15, device.speed, 2);
    put(0x1C, device.extendedSize, 4);
    put(0x54, device.extendedSpeed, 4);
    return record + std::string(2, '\0');
}

inline void addMemoryDevice(const guard::testing::FixtureTree& tree, int instance, const MemoryDevice& device)
{
    tree.write("sys/firmware/dmi/entries/17-" + std::to_string(instance) + "/raw",
               memoryDeviceRecord(device));
}

} // namespace wmi::testing
