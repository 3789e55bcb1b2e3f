/*
 * Runs the query service against small fixture trees that hold just the files a case needs, and
 * checks the properties that come back. The service cases send their queries through run, which
 * checks the status and drains the enumerator into a plain set. For memory, memoryModules goes one
 * step further and turns the objects into comparable structs, so a whole list is checked at once.
 * Each service case builds its own tree, so none depends on files of another.
 */
#include "platform/wmi/QueryService.h"

#include "platform/guard/testing/FixtureTree.h"
#include "platform/wmi/Queries.h"
#include "platform/wmi/testing/MemoryDeviceRecord.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>

namespace
{

using guard::testing::FixtureTree;

// Objects are copied because the enumerator that owns them ends with this function. A rejected
// query leaves `results` null, which the loop tests first, so the set is then empty. EXPECT is
// used since ASSERT needs a function returning void.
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
    // In turn: no opening quote, no closing quote, text after the closing quote, a last quote that
    // is escaped and so closes nothing, and no text at all.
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
    // A shorter property list than the known text is enough for rejection, as queries are matched
    // and not parsed.
    run(service, "SELECT Manufacturer FROM Win32_ComputerSystem", wmi::status::invalidQuery);
    // The computer system is always there, even with nothing to tell.
    const auto computer = run(service, wmi::queries::computerSystem);
    ASSERT_EQ(computer.size(), 1u);
    EXPECT_FALSE(computer[0].get("Manufacturer"));
    // The rejected query counts as well; start and connect leave no record.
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
    // The battery with scope "Device" belongs to a peripheral and must not appear among the
    // machine's own.
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].get("Name")->text, "BAT\"1");
    EXPECT_EQ(batteries[0].get("BatteryStatus")->int32, 1);
    EXPECT_EQ(batteries[0].get("EstimatedChargeRemaining")->int32, 40);

    const std::string prefix = wmi::queries::portableBatteryPrefix;
    EXPECT_EQ(run(service, prefix + "\"BAT\\\"1\"").size(), 1u);
    // A well-formed name that matches no battery is a success with an empty set, unlike the
    // malformed literal at the end, where the bare quote closes the text after BAT and leaves 1"
    // over.
    EXPECT_TRUE(run(service, prefix + "\"BAT1\"").empty());
    EXPECT_TRUE(run(service, prefix + "\"hidpp_battery_0\"").empty());
    run(service, prefix + "\"BAT\"1\"", wmi::status::invalidQuery);
}

TEST(QueryService, DisksLeaveOutVirtualBlockDevices)
{
    FixtureTree tree;
    // Only vda and sr0 may come through; loop, ram, zram and dm devices have no hardware of their
    // own behind them.
    for (const char* name : {"loop3", "ram0", "zram0", "dm-1", "vda", "sr0"})
        tree.write(std::string("sys/block/") + name + "/size", "4096\n");
    tree.write("sys/block/vda/device/vendor", "0x1af4\n");
    wmi::QueryService service(tree.root());
    const auto disks = run(service, wmi::queries::diskDrives);
    // Stops the test here if the count is off, since the indexes below would read past the end.
    // They also rely on sr0 coming before vda.
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].get("Caption")->text, "sr0");
    // The size file counts 512-byte sectors: 4096 * 512 = 2097152 bytes.
    EXPECT_EQ(disks[1].get("Size")->text, "2097152");
    EXPECT_EQ(disks[1].get("MediaType")->text, "Fixed hard disk media");
}

TEST(QueryService, DisksAreNamedByTheirMakerAndModelWhereTheKernelGivesThem)
{
    struct Case
    {
        const char* disk;
        const char* vendor;
        const char* model;
        const char* cardName;
        const char* caption;
    };
    // Blanks that pad vendor and model are trimmed before joining: "SanDisk " and "Ultra Fit
    // " give "SanDisk Ultra Fit". With a vendor alone the disk's own name follows it, and a card's
    // name serves when both are missing.
    const Case cases[] = {
        // virtio gives its vendor as a PCI id, which names nobody.
        {"vda", "0x1af4", nullptr, nullptr, "vda"},
        {"nvme0n1", nullptr, "Samsung SSD 980 PRO 1TB", nullptr, "Samsung SSD 980 PRO 1TB"},
        {"sda", "SanDisk ", "Ultra Fit       ", nullptr, "SanDisk Ultra Fit"},
        {"sdb", "Generic ", nullptr, nullptr, "Generic sdb"},
        {"mmcblk0", nullptr, nullptr, "SD32G", "SD32G"},
    };
    FixtureTree tree;
    for (const Case& c : cases)
    {
        const std::string folder = std::string("sys/block/") + c.disk + "/";
        tree.write(folder + "size", "2048\n");
        // A null field writes no file, so the case covers an absent file rather than an empty one.
        if (c.vendor)
            tree.write(folder + "device/vendor", std::string(c.vendor) + "\n");
        if (c.model)
            tree.write(folder + "device/model", std::string(c.model) + "\n");
        if (c.cardName)
            tree.write(folder + "device/name", std::string(c.cardName) + "\n");
    }
    wmi::QueryService service(tree.root());
    // Keyed by device name, so the check does not depend on the order of the disks.
    std::map<std::string, std::string> captions;
    for (const wmi::ResultObject& disk : run(service, wmi::queries::diskDrives))
        captions[disk.get("Name")->text] = disk.get("Caption")->text;
    // Needed besides the loop below, which would not notice an extra disk.
    ASSERT_EQ(captions.size(), std::size(cases));
    for (const Case& c : cases)
        EXPECT_EQ(captions[std::string("/dev/") + c.disk], c.caption) << c.disk;
}

// Capacity, MemoryType and Speed of each module, the absent ones as nothing.
struct Module
{
    std::string capacity;
    std::optional<int32_t> type;
    std::optional<int32_t> speed;

    bool operator==(const Module& other) const
    {
        return capacity == other.capacity && type == other.type && speed == other.speed;
    }
};

// Lets a failed comparison print a module readably, such as "8589934592 type 26 speed 3200", with
// "-" for an absent value.
std::ostream& operator<<(std::ostream& out, const Module& module)
{
    out << module.capacity << " type " << (module.type ? std::to_string(*module.type) : "-") << " speed "
        << (module.speed ? std::to_string(*module.speed) : "-");
    return out;
}

// Uses a new service for each call and reads the tree as it is then, so a test can change files
// between two calls.
std::vector<Module> memoryModules(const FixtureTree& tree)
{
    wmi::QueryService service(tree.root());
    std::vector<Module> modules;
    for (const wmi::ResultObject& object : run(service, wmi::queries::memoryModules))
    {
        Module module;
        module.capacity = object.get("Capacity") ? object.get("Capacity")->text : "-";
        // get returns null for an absent property and the optional stays empty, which keeps "not
        // told" apart from a value of 0.
        if (const wmi::Variant* type = object.get("MemoryType"))
            module.type = type->int32;
        if (const wmi::Variant* speed = object.get("Speed"))
            module.speed = speed->int32;
        modules.push_back(module);
    }
    return modules;
}

TEST(QueryService, MemoryModulesTellWhatTheFirmwareRecordsSayAndNothingMore)
{
    using wmi::testing::MemoryDevice;
    // The kernel's total is present but must not show up in the result, because firmware records
    // take precedence over it.
    FixtureTree tree;
    tree.write("proc/meminfo", "MemTotal:       16123456 kB\n");
    // SMBIOS types: 0x1A DDR4, 0x02 unknown, 0x18 DDR3, 0x0F SDRAM, 0x22 DDR5.
    wmi::testing::addMemoryDevice(tree, 0, MemoryDevice{8192, 0x1A, 3200});
    // An empty slot, and one whose size the firmware does not know.
    wmi::testing::addMemoryDevice(tree, 1, MemoryDevice{0, 0x1A, 3200});
    wmi::testing::addMemoryDevice(tree, 3, MemoryDevice{0xFFFF, 0x1A, 3200});
    // Kilobytes, of unknown type and speed.
    wmi::testing::addMemoryDevice(tree, 2, MemoryDevice{0x8000 | 512, 0x02, 0});
    // A record of SMBIOS 2.1 ends before the speed.
    MemoryDevice old{4096, 0x18, 1600};
    // The speed field starts at offset 0x15, just past this length, so the 1600 given above must
    // not be reported.
    old.length = 0x15;
    wmi::testing::addMemoryDevice(tree, 4, old);
    // "See the extended speed" in a record too short to hold one.
    wmi::testing::addMemoryDevice(tree, 5, MemoryDevice{256, 0x0F, 0xFFFF});
    // Extended size and speed, numbered after 9.
    wmi::testing::addMemoryDevice(tree, 10, MemoryDevice{0x7FFF, 0x22, 0xFFFF, 65536, 8400, 0x5C});
    // Other record types in the same folder are no memory.
    tree.write("sys/firmware/dmi/entries/16-0/raw", std::string(0x17, '\x10'));

    // Slots 0, 2, 4, 5 and 10 remain, in numeric order; sorted as text, 10 would come before 2.
    // Sizes are in megabytes, so 8192 * 1048576 = 8589934592, except slot 2, whose 0x8000 bit
    // means kilobytes: 512 * 1024 = 524288. Types are translated, not copied: 0x0F, which is 15,
    // comes out as 17.
    const std::vector<Module> expected = {
        {"8589934592", 26, 3200},         {"524288", std::nullopt, std::nullopt},
        {"4294967296", 24, std::nullopt}, {"268435456", 17, std::nullopt},
        {"68719476736", 34, 8400},
    };
    EXPECT_EQ(memoryModules(tree), expected);
}

TEST(QueryService, MemoryFallsBackToTheControllersModulesThenToTheKernelsTotal)
{
    FixtureTree tree;
    tree.write("proc/meminfo", "MemTotal:       16123456 kB\nMemFree:         1000000 kB\n");
    // Records that only root may read count as none.
    tree.makeFolder("sys/firmware/dmi/entries/17-0");
    // "Low-Power-DDR4-RAM" also contains "DDR4" yet expects 30 rather than 26, so the more
    // specific name has to win. An unknown type leaves the property absent but keeps the module.
    const struct
    {
        const char* dimm;
        const char* size;
        const char* type;
        std::optional<int32_t> cimType;
    } dimms[] = {
        {"dimm0", "16384", "Unbuffered-DDR4", 26},   {"dimm1", "0", "Unbuffered-DDR4", std::nullopt},
        {"dimm2", "8192", "Low-Power-DDR4-RAM", 30}, {"dimm3", "8192", "Registered-DDR5", 34},
        {"dimm4", "2048", "FullyBuffered-DDR2", 22}, {"dimm5", "1024", "Registered-DDR", 20},
        {"dimm10", "4096", "Unknown", std::nullopt},
    };
    for (const auto& dimm : dimms)
    {
        const std::string folder = std::string("sys/devices/system/edac/mc/mc0/") + dimm.dimm + "/";
        tree.write(folder + "size", std::string(dimm.size) + "\n");
        tree.write(folder + "dimm_mem_type", std::string(dimm.type) + "\n");
    }
    std::vector<Module> expected;
    // Sizes are megabytes, and shifting by 20 makes them bytes: 16384 becomes 17179869184. The
    // empty dimm1 is left out, and dimm10 must stay last. No speed is expected, as none is
    // written.
    for (const auto& dimm : dimms)
        if (std::string(dimm.size) != "0")
            expected.push_back({std::to_string(std::stoull(dimm.size) << 20), dimm.cimType, std::nullopt});
    EXPECT_EQ(memoryModules(tree), expected);

    // With the controller's folder gone only the total is left, reported as a single module:
    // 16123456 kB * 1024 = 16510418944 bytes.
    std::filesystem::remove_all(tree.root() + "/sys/devices/system/edac");
    EXPECT_EQ(memoryModules(tree), std::vector<Module>({{"16510418944", std::nullopt, std::nullopt}}));
}

} // namespace
