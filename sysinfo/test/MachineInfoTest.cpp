/*
 * Checks what the collectors put into a Store for memory, disks, operating system and graphics
 * adapters. Some tests hand ready records straight to the parsing, grouping and writing functions.
 * Others build a FixtureTree, point the collector settings at its root, run the query or collector
 * and then read the keys back. The settings outlive the test that made them, so they are set again
 * before each collection.
 */
#include "sysinfo/MachineInfo.h"

#include "platform/guard/testing/FixtureTree.h"
#include "platform/wmi/testing/MemoryDeviceRecord.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/GpuInfo.h"

#include <gtest/gtest.h>

namespace
{

// The 64-bit literals keep products such as 16 * gib from overflowing an int.
constexpr uint64_t gib = 1ull << 30;
constexpr uint64_t mib = 1ull << 20;

// Two modules of 8 GiB and one of 512 MiB make 16.5 GiB; the whole-gibibyte total drops the half.
// Equal modules are counted together, and the group that appeared last is listed first.
TEST(Memory, GroupsListTheLastNewModuleFirst)
{
    const std::vector<sysinfo::MemoryModule> modules = {
        {"DDR3", "1600 MHz", 8 * gib}, {"DDR3", "1600 MHz", 8 * gib}, {"DDR3", "1600 MHz", 512 * mib}};
    const sysinfo::MemoryTotals totals = sysinfo::sumMemoryCapacity(modules);
    EXPECT_EQ(totals.bytes, 16 * gib + 512 * mib);
    EXPECT_EQ(totals.gibibytes, 16u);

    sysinfo::Store store;
    sysinfo::writeMemory(modules, store);
    EXPECT_EQ(store.getString("memory/major"), "16 GB");
    // The unit follows the module's size: below one gibibyte it is shown in Mb, from there on in
    // Gb.
    EXPECT_EQ(store.getString("memory/minor"), "1 x 512 Mb DDR3 1600 MHz, 2 x 8 Gb DDR3 1600 MHz");
    EXPECT_EQ(store.getLong("memory/size"), int64_t(16 * gib + 512 * mib));
}

// The fourth module equals the first and joins its group, so three groups remain. In the reversed
// order the first group ends up at index 2 with a count of 2, and the 1333 MHz module, the last
// new kind, is at index 0.
TEST(Memory, ModulesDifferingInAnyFieldFormGroupsOfTheirOwn)
{
    const auto groups = sysinfo::groupMemoryModules({{"DDR3", "1600 MHz", 4 * gib},
                                                     {"DDR2", "1600 MHz", 4 * gib},
                                                     {"DDR3", "1333 MHz", 4 * gib},
                                                     {"DDR3", "1600 MHz", 4 * gib}});
    // An assertion that stops the test, because the lines below index into the groups.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].count, 2);
    EXPECT_EQ(groups[0].speedText, "1333 MHz");
}

// The memory keys of a machine whose firmware lists these modules.
sysinfo::Store memoryOf(const std::vector<wmi::testing::MemoryDevice>& devices)
{
    guard::testing::FixtureTree tree;
    for (size_t i = 0; i < devices.size(); ++i)
        wmi::testing::addMemoryDevice(tree, int(i), devices[i]);
    // Must come before the query, which takes no root as an argument. The settings still name this
    // tree after the function has returned, while the returned Store holds the results.
    sysinfo::setCollectorSettings({tree.root(), ""});
    std::vector<sysinfo::MemoryModule> modules;
    sysinfo::queryMemoryModules(modules);
    sysinfo::Store store;
    sysinfo::writeMemory(modules, store);
    return store;
}

// Type and speed fall back to N/A independently of each other: code 0x01 with 2400 loses only its
// type, while a speed of 0 counts as not reported.
TEST(Memory, TypeAndSpeedAreShownAsTheFirmwareReportsThemOrAsNotAvailable)
{
    const struct
    {
        uint8_t smbiosType;
        uint16_t speed;
        const char* minor;
    } cases[] = {
        {0x1A, 3200, "1 x 8 Gb DDR4 3200 MHz"},
        {0x18, 1600, "1 x 8 Gb DDR3 1600 MHz"},
        {0x22, 4800, "1 x 8 Gb DDR5 4800 MHz"},
        {0x1E, 4266, "1 x 8 Gb LPDDR4 4266 MHz"},
        {0x13, 800, "1 x 8 Gb DDR2 800 MHz"},
        {0x12, 400, "1 x 8 Gb DDR 400 MHz"},
        {0x0F, 133, "1 x 8 Gb non-DDR memory 133 MHz"},
        // Unknown, other, and a kind that is no memory type: nothing is guessed.
        {0x02, 0, "1 x 8 Gb N/A N/A"},
        {0x01, 2400, "1 x 8 Gb N/A 2400 MHz"},
        {0x1F, 0, "1 x 8 Gb N/A N/A"},
    };
    for (const auto& c : cases)
    {
        // The size is given in megabytes, so 8192 becomes "8 Gb".
        const sysinfo::Store store = memoryOf({{8192, c.smbiosType, c.speed}});
        // The cast prints the code as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(store.getString("memory/minor"), c.minor) << int(c.smbiosType);
        EXPECT_EQ(store.getString("memory/major"), "8 GB");
    }
}

// The third module reports neither type nor speed and must form its own group instead of becoming
// a third DDR4 module. The fourth has size 0, an empty slot, and adds neither a group nor
// capacity: 3 * 8 = 24 GB.
TEST(Memory, AModuleWithoutTypeOrSpeedDoesNotTakeThoseOfTheModuleBefore)
{
    const sysinfo::Store store =
        memoryOf({{8192, 0x1A, 3200}, {8192, 0x1A, 3200}, {8192, 0x02, 0}, {0, 0x1A, 3200}});
    EXPECT_EQ(store.getString("memory/minor"), "1 x 8 Gb N/A N/A, 2 x 8 Gb DDR4 3200 MHz");
    EXPECT_EQ(store.getString("memory/major"), "24 GB");
    EXPECT_EQ(store.getLong("memory/size"), int64_t(24 * gib));
}

// 2000398934016 bytes divided by 10^9 and cut to a whole number give 2000; counting in units of
// 2^30 would give 1863. A drive without a size still gets its index and is counted.
TEST(Disks, SizesAreDecimalGigabytes)
{
    sysinfo::DiskDriveInfo big;
    big.caption = "Example 2TB";
    big.size = 2000398934016;
    sysinfo::DiskDriveInfo unknownSize;
    sysinfo::Store store;
    sysinfo::writeDisks({big, unknownSize}, store);
    EXPECT_EQ(store.getInt("storage/count"), 2);
    EXPECT_EQ(store.getString("storage/0/major"), "Example 2TB");
    EXPECT_EQ(store.getString("storage/0/minor"), "2000 GB");
    EXPECT_EQ(store.getString("storage/1/major"), "");
    EXPECT_EQ(store.getString("storage/1/minor"), "0 GB");
}

// The match is on known names, not on a pattern: i686 is x86 but i786 yields empty texts. Both ARM
// widths give the same pair, so the bits text does not tell them apart.
TEST(OperatingSystem, ArchitectureTexts)
{
    struct Case
    {
        const char* machine;
        const char* arch;
        const char* bits;
    };
    const Case cases[] = {{"x86_64", "x64", "64-bit"},
                          {"i386", "x86", "32-bit"},
                          {"i686", "x86", "32-bit"},
                          {"aarch64", "ARM", "ARM"},
                          {"armv7l", "ARM", "ARM"},
                          {"riscv64", "", ""},
                          {"i786", "", ""}};
    for (const Case& c : cases)
    {
        const auto texts = sysinfo::architectureTexts(c.machine);
        EXPECT_EQ(texts.arch, c.arch) << c.machine;
        EXPECT_EQ(texts.bits, c.bits) << c.machine;
    }
}

TEST(OperatingSystem, NameAndBuildComeFromOsRelease)
{
    struct Case
    {
        const char* osRelease;
        const char* name;
        int build;
    };
    // The build is the leading whole number of VERSION_ID, so 22.04 gives 22, and it is 0 without
    // that line. PRETTY_NAME wins over NAME, with double, single or no quotes around it.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)", 12},
        {"PRETTY_NAME='Ubuntu 22.04.3 LTS'\nVERSION_ID=22.04\n", "Ubuntu 22.04.3 LTS", 22},
        {"NAME=Arch\nPRETTY_NAME=Arch Linux\n", "Arch Linux", 0},
        {nullptr, "Linux", 0},
    };
    for (const Case& c : cases)
    {
        // A new tree for each case, so that the null case really finds no os-release file.
        guard::testing::FixtureTree tree;
        if (c.osRelease)
            tree.write("etc/os-release", c.osRelease);
        sysinfo::setCollectorSettings({tree.root(), ""});
        sysinfo::Store store;
        sysinfo::collectOperatingSystem(store);
        EXPECT_EQ(store.getString("os/name"), c.name);
        EXPECT_EQ(store.getInt("os/build"), c.build);
        EXPECT_EQ(store.getString("os/short"), "linux");
        // This machine is an x86-64 one.
        EXPECT_EQ(store.getString("os/arch"), "x64");
        EXPECT_EQ(store.getString("os/major"), std::string(c.name) + " 64-bit");
    }
}

// The ids are cut out of the PNP text after VEN_ and DEV_ and shown in lower case with leading
// zeros kept. A device without these parts gets zeros, not an empty text.
TEST(Adapters, IdsAreFourHexDigitsAtLeast)
{
    struct Case
    {
        const char* pnpDeviceId;
        const char* vendor;
        const char* ids;
    };
    const Case cases[] = {{"PCI\\VEN_1002&DEV_67DF&SUBSYS_0B371002", "0x1002", "0x67df"},
                          {"PCI\\VEN_0ABC&DEV_0001", "0x0abc", "0x0001"},
                          {"ROOT\\DISPLAY\\0000", "0x0000", "0x0000"}};
    for (const Case& c : cases)
    {
        wmi::ResultObject object;
        object.set("PNPDeviceID", wmi::Variant::ofString(c.pnpDeviceId));
        // Availability code 3 is the one that reads as "Full Power".
        object.set("Availability", wmi::Variant::ofInt32(3));
        const sysinfo::VideoControllerInfo controller = sysinfo::parseVideoController(object);
        EXPECT_EQ(controller.availability, "Full Power");
        sysinfo::Store store;
        sysinfo::writeVideoControllers({controller}, store);
        EXPECT_EQ(store.getString("gpu/0/vendor"), c.vendor) << c.pnpDeviceId;
        EXPECT_EQ(store.getString("gpu/0/ids"), c.ids) << c.pnpDeviceId;
    }
}

TEST(MultiGpu, VendorLibrariesAreMissing)
{
    sysinfo::setCollectorSettings({"/", ""});
    sysinfo::Store store;
    sysinfo::collectMultiGpu(store);
    EXPECT_EQ(store.getString("multi_gpu/sli/enabled"), "0");
    EXPECT_EQ(store.getString("multi_gpu/sli/error"), "NVAPI_LIBRARY_NOT_FOUND");
    EXPECT_EQ(store.getString("multi_gpu/crossfire/enabled"), "0");
    EXPECT_EQ(store.getString("multi_gpu/crossfire/error"), "AGS_ERROR_MISSING_DLL");
    // On failure there is an error text but no driver key at all, so a reader can test for the
    // key.
    EXPECT_FALSE(store.has("multi_gpu/sli/driver"));
    EXPECT_FALSE(store.has("multi_gpu/crossfire/driver"));

    // The result depends on whether a pointer is passed, not on the number behind it: null gives
    // 0, a pointer to 7 gives 1, and the 7 is left as it was.
    EXPECT_EQ(sysinfo::primaryDisplayIndex(nullptr), 0);
    int index = 7;
    EXPECT_EQ(sysinfo::primaryDisplayIndex(&index), 1);
    EXPECT_EQ(index, 7);
}

} // namespace
