/*
 * Runs the whole collector against small fixture trees that stand in for the machine's system
 * files and checks the keys it leaves in the store. Each test writes its files, points the
 * collector settings at the tree's root, collects, and then compares texts, type tags or the
 * absence of keys. Some tests also read back the queries recorded by the shared query service, so
 * those checks have to come after the collection they describe. Failures are covered too: a
 * missing root, and a model name that counts as an error.
 */
#include "sysinfo/Collector.h"

#include "platform/wmi/Queries.h"
#include "platform/wmi/QueryService.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/Keys.h"
#include "sysinfo/test/MachineFixtures.h"

#include <gtest/gtest.h>
#include <map>

namespace
{

using guard::testing::FixtureTree;

// Collects below a fixture root, with no display.
sysinfo::Store collectBelow(const std::string& root)
{
    // The settings are global and must be in place before collect runs. They stay set afterwards,
    // so each test has to set its own.
    sysinfo::setCollectorSettings({root, ""});
    sysinfo::Store store;
    // The collector prints progress and failure lines; capturing keeps them out of the test log.
    // Google Test allows one capture at a time, so every start needs its matching
    // GetCapturedStdout before the next.
    testing::internal::CaptureStdout();
    sysinfo::collect(store);
    testing::internal::GetCapturedStdout();
    return store;
}

// Checks only the listed keys; additional keys in the store go unnoticed, which is why the tests
// assert absent keys separately. EXPECT_EQ lets the loop go on, so one run reports every key that
// differs.
void expectStrings(const sysinfo::Store& store, const std::map<std::string, std::string>& expected)
{
    for (const auto& [key, text] : expected)
        EXPECT_EQ(store.getString(key), text) << key;
}

TEST(Collector, LaptopTreeGivesItsMachineDescription)
{
    FixtureTree tree;
    sysinfo::testing::writeLaptop(tree);
    const sysinfo::Store store = collectBelow(tree.root());

    // The sizes show the rounding: 16510418944 bytes are about 15.4 times 2^30 and read "15 GB".
    // The display count is 0 although this is a laptop, because collectBelow passes no display.
    expectStrings(store, {
                             {"device/name", "20XW004GGE"},
                             {"device/major", "LENOVO"},
                             {"device/minor", "20XW004GGE"},
                             {"display/count", "0"},
                             {"os/short", "linux"},
                             {"os/name", "Example Linux 3.1 \"Quill\""},
                             {"os/build", "3"},
                             {"cpu/count", "1"},
                             {"cpu/0/name", "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"},
                             {"cpu/0/cores", "2"},
                             {"cpu/0/threads", "4"},
                             {"cpu/0/frequency", "4700"},
                             {"cpu/0/minor", "Number of Cores: 2  Number of Logical Processors: 4"},
                             {"memory/size", "16510418944"},
                             {"memory/major", "15 GB"},
                             {"memory/minor", "1 x 15 Gb N/A N/A"},
                             {"storage/count", "2"},
                             {"storage/0/major", "Samsung SSD 980 PRO 1TB"},
                             {"storage/0/minor", "512 GB"},
                             {"storage/1/major", "SanDisk Ultra Fit"},
                             {"storage/1/minor", "32 GB"},
                             {"gpu/count", "1"},
                             {"gpu/0/name", "PCI display adapter 8086:9A49 (i915)"},
                             {"gpu/0/minor", "1.6.0"},
                             {"gpu/0/vendor", "0x8086"},
                             {"gpu/0/ids", "0x9a49"},
                             {"multi_gpu/sli/error", "NVAPI_LIBRARY_NOT_FOUND"},
                             {"multi_gpu/crossfire/error", "AGS_ERROR_MISSING_DLL"},
                             {"features/wifi", "1"},
                             {"features/bluetooth", "1"},
                             {"features/accelerometer", "1"},
                             {"features/camera (face)", "1"},
                             {"camera/count", "1"},
                             {"camera/0/type", "CAMERA_TYPE_FRONT"},
                             {"camera/0/major", "Integrated Camera: Integrated C"},
                             {"battery/is/charging", "1"},
                             {"battery/is/connected", "1"},
                             {"battery/level", "0.5"},
                             {"battery/mah", "4947"},
                             {"battery/technology", "Lithium Polymer"},
                         });
    // The text comparison above cannot tell setInt from setLong, so the tag is checked by itself.
    // The memory size would not fit an int.
    EXPECT_EQ(store.find("battery/mah")->type(), "long");
    EXPECT_EQ(store.find("memory/size")->type(), "long");
    EXPECT_FALSE(store.has("battery/major"));
    // The key "wmi" is the failure marker; a successful collection must not leave it behind.
    EXPECT_FALSE(store.has("wmi"));
    // For both multi-GPU technologies the error key takes the place of the count, so a reader must
    // not expect the two together.
    EXPECT_FALSE(store.has("multi_gpu/sli/gpu_count"));
    EXPECT_FALSE(store.has("multi_gpu/crossfire/gpu_count"));
    EXPECT_EQ(store.getString("api/cl/available"), "YES");
}

TEST(Collector, EmptyTreeGivesDefaultsAndNoFailure)
{
    FixtureTree tree;
    // The root exists but holds no files. That is a machine about which nothing is known, not a
    // failed query: defaults are stored and "wmi" stays absent. A root that does not exist is the
    // failing case, tested further down.
    const sysinfo::Store store = collectBelow(tree.root());

    expectStrings(store, {
                             {"device/name", "N/A"},
                             {"device/major", "N/A"},
                             {"device/minor", "N/A"},
                             {"os/name", "Linux"},
                             {"os/build", "0"},
                             {"cpu/count", "0"},
                             {"memory/size", "0"},
                             {"memory/major", "0 GB"},
                             {"memory/minor", ""},
                             {"storage/count", "0"},
                             {"gpu/count", "0"},
                             {"features/wifi", "0"},
                             {"features/bluetooth", "0"},
                             {"features/accelerometer", "0"},
                             {"features/camera (face)", "0"},
                             {"battery/major", "NotPresent"},
                         });
    EXPECT_FALSE(store.has("wmi"));
    // Unlike the storage and GPU counts, which are stored as 0, the camera count is left out when
    // there is no camera.
    EXPECT_FALSE(store.has("camera/count"));
    EXPECT_FALSE(store.has("battery/level"));
}

TEST(Collector, StepsQueryInOrder)
{
    FixtureTree tree;
    sysinfo::testing::writeLaptop(tree);
    // The returned store is dropped on purpose; this test looks only at the queries the run leaves
    // recorded in the service.
    collectBelow(tree.root());

    namespace q = wmi::queries;
    // Eleven queries in the order of the collection steps. Only the monitor query goes to the
    // other namespace. The laptop's battery data is sufficient, so no portable battery query
    // follows the last one.
    const std::vector<wmi::QueryRecord> expected = {
        {q::cimv2Namespace, q::computerSystem},   {q::wmiNamespace, q::monitorIds},
        {q::cimv2Namespace, q::processors},       {q::cimv2Namespace, q::memoryModules},
        {q::cimv2Namespace, q::diskDrives},       {q::cimv2Namespace, q::videoControllers},
        {q::cimv2Namespace, q::wirelessAdapters}, {q::cimv2Namespace, q::bluetoothAdapters},
        {q::cimv2Namespace, q::accelerometers},   {q::cimv2Namespace, q::webcams},
        {q::cimv2Namespace, q::batteries},
    };
    // Compares namespace and text of each record as well as their order, so an added, missing or
    // moved step fails here.
    EXPECT_EQ(sysinfo::queryService()->queries(), expected);
    // The service answers the texts exactly as the collector words them.
    EXPECT_EQ(q::wirelessAdapters,
              "select *  from Win32_NetworkAdapter where NetConnectionID like '%Wireless%' or "
              "Description like '%Wireless%'");
    EXPECT_EQ(q::cimv2Namespace, "ROOT\\CIMV2");
}

TEST(Collector, FailedComputerSystemQueryLeavesOnlyTheFailureKey)
{
    FixtureTree tree;
    // The directory is never created, which makes the start of the service fail, the first step of
    // wmiQuery.
    sysinfo::setCollectorSettings({tree.root() + "/missing", ""});
    sysinfo::Store store;
    testing::internal::CaptureStdout();
    sysinfo::collect(store);
    // An exact match: it also proves that the collector stopped without trying a second query,
    // which would have printed another line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to create IWbemLocator object. Err code = 0x80080005\n");

    EXPECT_EQ(store.getString("wmi"), "ERROR");
    // The store offers a range rather than a size, so the keys are counted by walking it. One key
    // means that "wmi" stands alone, without any defaults.
    size_t keys = 0;
    for (auto range = store.allKeys(); !range.atEnd(); range.next())
        ++keys;
    EXPECT_EQ(keys, 1u);
    // The service failed before execQuery was reached, so nothing was recorded.
    EXPECT_EQ(sysinfo::queryService()->queries().size(), 0u);
}

TEST(Collector, ModelNamedErrorCountsAsFailure)
{
    FixtureTree tree;
    // The model name is written in lower case and with a line end, and it must still be recognized
    // as the error marker.
    tree.write("sys/class/dmi/id/product_name", "error\n");
    const sysinfo::Store store = collectBelow(tree.root());
    EXPECT_EQ(store.getString("wmi"), "ERROR");
    EXPECT_FALSE(store.has("device/name"));
    // Even a run without a display stores a display count, so its absence shows that collection
    // ended before that step.
    EXPECT_FALSE(store.has("display/count"));
}

TEST(Collector, BoardWithoutModelNameIsNamedByItsSystemType)
{
    FixtureTree tree;
    // This text is a filler that board makers leave in place of a model, so the system type is
    // used for both the name and the minor text.
    tree.write("sys/class/dmi/id/product_name", "System Product Name\n");
    const sysinfo::Store store = collectBelow(tree.root());
    EXPECT_EQ(store.getString("device/name"), "x64-based PC");
    EXPECT_EQ(store.getString("device/minor"), "x64-based PC");
}

TEST(Collector, BatteryWithQuoteInItsNameIsCompletedFromThePortableClass)
{
    FixtureTree tree;
    tree.addPowerSupply("AC", "Mains", {{"online", "1"}});
    // Not charging on mains and of unknown chemistry: the portable class is asked.
    tree.addPowerSupply("BAT\"1", "Battery",
                        {{"status", "Not charging"},
                         {"technology", "Unknown"},
                         {"capacity", "80"},
                         {"charge_full_design", "4000000"},
                         {"voltage_min_design", "7600000"}});
    const sysinfo::Store store = collectBelow(tree.root());

    const auto queries = sysinfo::queryService()->queries();
    ASSERT_FALSE(queries.empty());
    // The battery name becomes a quoted string in the query, so its own quote needs a backslash:
    // BAT"1 is sent as "BAT\"1". It is the last query, as it depends on what the battery query
    // returned.
    EXPECT_EQ(queries.back().query, wmi::queries::portableBatteryPrefix + "\"BAT\\\"1\"");
    expectStrings(store, {
                             {"battery/is/connected", "1"},
                             {"battery/is/charging", "0"},
                             {"battery/level", "0.8"},
                             // 4000 mAh at 7.6 V: 30400 mWh.
                             {"battery/mah", "4000"},
                         });
    // The chemistry is still unknown after the second query, so the key is left out.
    EXPECT_FALSE(store.has("battery/technology"));
}

} // namespace
