/*
 * Checks the keys written for OpenCL platforms and devices, mostly against a fake runtime that
 * answers from tables. A test fills m_fake and calls write(), which hands the four fake entry
 * points to writeOpenCLKeys; these turn handles back into table positions through the global
 * runtime pointer and copy out the stored bytes. The tables must therefore be filled before
 * write() is called. The last two tests leave the fake aside: one checks the key names alone, the
 * other runs the collector on an installed runtime.
 */
#include "sysinfo/OpenCLInfo.h"

#include <CL/cl_ext.h>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{

// A runtime made of tables: each platform has its strings and devices, each device the raw bytes
// of the parameters it answers; anything else fails.
struct FakeDevice
{
    // A parameter without an entry makes the query fail, which differs from an entry holding zero
    // bytes or an empty text.
    std::map<cl_device_info, std::string> values;
};

struct FakePlatform
{
    std::map<cl_platform_info, std::string> strings;
    std::vector<FakeDevice> devices;
};

struct FakeRuntime
{
    std::vector<FakePlatform> platforms;
    // Fails only the call that fetches the handles; the call that asks for the count still
    // succeeds.
    bool platformListFails = false;
};

// The OpenCL entry points take no user pointer, so the fake functions find their tables through
// this global. The fixture sets it for the length of one test; outside that it is null.
FakeRuntime* runtime = nullptr;

// Copies the value's memory as it stands, so the argument's type decides how many bytes the fake
// returns. Pass the type that OpenCL defines for the parameter, with a cast where the constant is
// a plain int.
template <typename T> std::string bytesOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Handles are positions plus one, so that the first platform does not get a null handle.
// platformIndex undoes this.
cl_platform_id platformHandle(size_t index)
{
    return reinterpret_cast<cl_platform_id>(index + 1);
}
size_t platformIndex(cl_platform_id platform)
{
    return reinterpret_cast<size_t>(platform) - 1;
}
// Packs both positions into one handle: platform 1, device 2 becomes 256 + 2 + 1 = 259. The low
// eight bits hold the device, so a platform can have at most 256 of them.
cl_device_id deviceHandle(size_t platform, size_t device)
{
    return reinterpret_cast<cl_device_id>((platform << 8) + device + 1);
}
// Reverses deviceHandle: 259 - 1 = 258, whose upper part is platform 1 and whose low byte is
// device 2. It accepts only handles made there for the current tables, as the positions are not
// checked.
const FakeDevice& deviceOf(cl_device_id device)
{
    const auto value = reinterpret_cast<size_t>(device) - 1;
    return runtime->platforms[value >> 8].devices[value & 0xFF];
}

// Serves both steps of an OpenCL query: with a null destination it only reports the size,
// otherwise it copies no more than the caller's buffer holds. The size counts the stored bytes
// alone; a terminating zero is included only if the table's text has one.
cl_int answer(const std::string& value, size_t size, void* destination, size_t* sizeReturned)
{
    if (sizeReturned)
        *sizeReturned = value.size();
    if (destination)
        std::memcpy(destination, value.data(), std::min(size, value.size()));
    return CL_SUCCESS;
}

cl_int getPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count)
{
    // Checked only when an array is passed, so a caller learns of a platform and then fails to get
    // its handle.
    if (platforms && runtime->platformListFails)
        return CL_OUT_OF_HOST_MEMORY;
    if (count)
        *count = cl_uint(runtime->platforms.size());
    // The null test is part of the loop condition, so a call that only asks for the count skips
    // the loop.
    for (cl_uint i = 0; platforms && i < entries; ++i)
        platforms[i] = platformHandle(i);
    return CL_SUCCESS;
}

cl_int getPlatformInfo(cl_platform_id platform, cl_platform_info parameter, size_t size, void* value,
                       size_t* sizeReturned)
{
    const auto& strings = runtime->platforms[platformIndex(platform)].strings;
    const auto found = strings.find(parameter);
    if (found == strings.end())
        return CL_INVALID_VALUE;
    return answer(found->second, size, value, sizeReturned);
}

// The device type is ignored: whatever kind is asked for, the platform's whole device list is the
// answer.
cl_int getDeviceIDs(cl_platform_id platform, cl_device_type, cl_uint entries, cl_device_id* devices,
                    cl_uint* count)
{
    const size_t index = platformIndex(platform);
    const size_t available = runtime->platforms[index].devices.size();
    // OpenCL reports an empty result as an error, not as a count of zero. The caller's count is
    // left untouched here, so it must not be read after this code.
    if (available == 0)
        return CL_DEVICE_NOT_FOUND;
    if (count)
        *count = cl_uint(available);
    for (cl_uint i = 0; devices && i < entries; ++i)
        devices[i] = deviceHandle(index, i);
    return CL_SUCCESS;
}

cl_int getDeviceInfo(cl_device_id device, cl_device_info parameter, size_t size, void* value,
                     size_t* sizeReturned)
{
    const auto& values = deviceOf(device).values;
    const auto found = values.find(parameter);
    if (found == values.end())
        return CL_INVALID_VALUE;
    return answer(found->second, size, value, sizeReturned);
}

// Connects the tables to the fake functions for one test. The destructor clears the pointer, so
// nothing refers to m_fake once the fixture is gone.
class OpenCLKeys : public ::testing::Test
{
protected:
    OpenCLKeys() { runtime = &m_fake; }
    ~OpenCLKeys() override { runtime = nullptr; }

    // Each call fills a new Store from the tables as they are now, so a test can change m_fake in
    // a loop and call again without keys left from the round before.
    sysinfo::Store write()
    {
        sysinfo::OpenCLEntryPoints entryPoints;
        entryPoints.clGetPlatformIDs = getPlatformIDs;
        entryPoints.clGetDeviceIDs = getDeviceIDs;
        entryPoints.clGetPlatformInfo = getPlatformInfo;
        entryPoints.clGetDeviceInfo = getDeviceInfo;
        sysinfo::Store store;
        sysinfo::writeOpenCLKeys(entryPoints, store);
        return store;
    }

    // Completes a key of the first device on the first platform, the only device in the tests that
    // use it.
    static std::string device(const std::string& suffix) { return "api/cl/platforms/0/devices/0/" + suffix; }

    FakeRuntime m_fake;
};

// The first name is stored with its terminating zero, six bytes in all, the second without one;
// both must come out clean. The device that answers no query still counts, so the overall count is
// 1.
TEST_F(OpenCLKeys, PlatformsWithoutDevicesGetNoDeviceCount)
{
    m_fake.platforms = {FakePlatform{{{CL_PLATFORM_NAME, std::string("First\0", 6)}}, {FakeDevice{}}},
                        FakePlatform{{{CL_PLATFORM_NAME, "Second"}}, {}}};
    const sysinfo::Store store = write();
    EXPECT_EQ(store.getString("api/cl/available"), "YES");
    EXPECT_EQ(store.getInt("api/cl/platform_count"), 2);
    EXPECT_EQ(store.getString("api/cl/platforms/0/name"), "First");
    EXPECT_EQ(store.getString("api/cl/platforms/1/name"), "Second");
    EXPECT_EQ(store.getString("api/cl/platforms/1/vendor"), "");
    EXPECT_EQ(store.getInt("api/cl/platforms/0/device_count"), 1);
    // Looks for the key itself, since getInt would read 0 for an absent key as well.
    EXPECT_FALSE(store.has("api/cl/platforms/1/device_count"));
    EXPECT_EQ(store.getInt("api/cl/overall_device_count"), 1);
}

// Covers two ways to end up without platforms: a count of zero, and a count of one followed by a
// failing fetch of the handles. Either way the runtime itself was found, so availability stays
// "YES" and no count is written.
TEST_F(OpenCLKeys, NoPlatformListLeavesOnlyAvailability)
{
    for (const bool listFails : {false, true})
    {
        m_fake.platforms =
            listFails ? std::vector<FakePlatform>{FakePlatform{}} : std::vector<FakePlatform>{};
        m_fake.platformListFails = listFails;
        const sysinfo::Store store = write();
        size_t keys = 0;
        // Counts the entries by walking them all, which also catches keys the test does not know
        // by name.
        for (auto range = store.allKeys(); !range.atEnd(); range.next())
            ++keys;
        EXPECT_EQ(keys, 1u) << listFails;
        EXPECT_EQ(store.getString("api/cl/available"), "YES");
    }
}

// Shows which keys are written with a zero or empty value when the device answers nothing, and
// which are left out.
TEST_F(OpenCLKeys, FailingDeviceQueriesGiveZeroesAndEmptyTexts)
{
    m_fake.platforms = {FakePlatform{{}, {FakeDevice{}}}};
    const sysinfo::Store store = write();
    EXPECT_EQ(store.getString(device("name")), "");
    // An absent key also reads as an empty text; asking for the entry's type proves that it was
    // written.
    EXPECT_EQ(store.find(device("name"))->type(), "string");
    EXPECT_EQ(store.getString(device("image_support")), "0");
    EXPECT_EQ(store.getString(device("max_compute_units")), "0");
    EXPECT_EQ(store.getString(device("global_mem_size")), "0");
    EXPECT_EQ(store.getString(device("type")), "");
    EXPECT_EQ(store.getString(device("queue_properties")), "");
    // A zero cache type names "none"; a zero local memory type names nothing.
    EXPECT_EQ(store.getString(device("global_mem_cache_type")), "CL_NONE");
    EXPECT_FALSE(store.has(device("local_mem_type")));
    EXPECT_FALSE(store.has(device("max_work_item_sizes")));
    EXPECT_FALSE(store.has(device("double_fp_config")));
    EXPECT_FALSE(store.has(device("vendor_id")));
}

// Numbers keep the width of their key: 8 << 30 is 8589934592 and needs a long, while the compute
// units are an int. Blanks around the name are removed and runs of blanks inside it become one.
TEST_F(OpenCLKeys, ValuesKeepTheirWidthsAndTypes)
{
    const cl_ulong eightGiB = 8ull << 30;
    // A size above 32 bits keeps only its low bits where the key is an int.
    const size_t wideWidth = (size_t(1) << 32) + 16384;
    FakeDevice gpu;
    // The work item sizes are three size_t values back to back, matching the dimension count of 3
    // given just before them.
    gpu.values = {
        {CL_DEVICE_NAME, "  Example   Device\n"},
        {CL_DEVICE_GLOBAL_MEM_SIZE, bytesOf(eightGiB)},
        {CL_DEVICE_IMAGE2D_MAX_WIDTH, bytesOf(wideWidth)},
        {CL_DEVICE_MAX_COMPUTE_UNITS, bytesOf(cl_uint(24))},
        {CL_DEVICE_IMAGE_SUPPORT, bytesOf(cl_bool(CL_TRUE))},
        {CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, bytesOf(cl_uint(3))},
        {CL_DEVICE_MAX_WORK_ITEM_SIZES, bytesOf(size_t(1024)) + bytesOf(size_t(1024)) + bytesOf(size_t(64))},
        {CL_DEVICE_LOCAL_MEM_TYPE, bytesOf(cl_uint(CL_LOCAL))},
        {CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, bytesOf(cl_uint(CL_READ_WRITE_CACHE))},
    };
    m_fake.platforms = {FakePlatform{{}, {gpu}}};
    const sysinfo::Store store = write();
    EXPECT_EQ(store.getString(device("name")), "Example Device");
    EXPECT_EQ(store.getString(device("global_mem_size")), "8589934592");
    EXPECT_EQ(store.find(device("global_mem_size"))->type(), "long");
    EXPECT_EQ(store.getInt(device("image2d_max_width")), 16384);
    EXPECT_EQ(store.find(device("max_compute_units"))->type(), "int");
    EXPECT_EQ(store.getInt(device("max_compute_units")), 24);
    EXPECT_TRUE(store.getBool(device("image_support")));
    // The array becomes a single text with blanks between the numbers.
    EXPECT_EQ(store.getString(device("max_work_item_sizes")), "1024 1024 64");
    EXPECT_EQ(store.getString(device("local_mem_type")), "CL_LOCAL");
    EXPECT_EQ(store.getString(device("global_mem_cache_type")), "CL_READ_WRITE_CACHE");
}

// The order is that of the flag table, not of the bits: CL_DEVICE_TYPE_DEFAULT is the lowest bit
// and still comes after CPU and GPU. The value 3 for the queue properties is 1 | 2 and gives both
// names; 0 gives an empty list.
TEST_F(OpenCLKeys, BitSetsBecomeFlagListsInTheirOrder)
{
    struct Case
    {
        cl_device_info query;
        cl_bitfield bits;
        const char* key;
        const char* list;
    };
    const Case cases[] = {
        {CL_DEVICE_TYPE, CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT, "type",
         "CL_DEVICE_TYPE_CPU CL_DEVICE_TYPE_DEFAULT"},
        {CL_DEVICE_TYPE, CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT, "type",
         "CL_DEVICE_TYPE_GPU CL_DEVICE_TYPE_DEFAULT"},
        {CL_DEVICE_TYPE, CL_DEVICE_TYPE_ACCELERATOR, "type", "CL_DEVICE_TYPE_ACCELERATOR"},
        {CL_DEVICE_QUEUE_PROPERTIES, 0, "queue_properties", ""},
        {CL_DEVICE_QUEUE_PROPERTIES, 3, "queue_properties",
         "CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE CL_QUEUE_PROFILING_ENABLE"},
        {CL_DEVICE_EXECUTION_CAPABILITIES, 1, "execution_capabilities", "CL_EXEC_KERNEL"},
        // Bits outside the table are ignored.
        {CL_DEVICE_SINGLE_FP_CONFIG, 64 | 32 | 4 | 128, "single_fp_config",
         "CL_FP_ROUND_TO_NEAREST CL_FP_FMA CL_FP_SOFT_FLOAT"},
    };
    for (const Case& c : cases)
    {
        FakeDevice device;
        device.values = {{c.query, bytesOf(c.bits)}};
        m_fake.platforms = {FakePlatform{{}, {device}}};
        // The local variable hides the fixture's helper of the same name, hence the qualified
        // call.
        EXPECT_EQ(write().getString(OpenCLKeys::device(c.key)), c.list) << c.key << " " << c.bits;
    }
}

// The fake answers both config queries in every case, so only the extension text can decide which
// keys appear. The name is found at either end of the list.
TEST_F(OpenCLKeys, HalfAndDoubleConfigsOnlyWithTheirExtensions)
{
    struct Case
    {
        const char* extensions;
        bool hasDouble;
        bool hasHalf;
    };
    const Case cases[] = {{"cl_khr_icd", false, false},
                          {"cl_khr_fp64 cl_khr_icd", true, false},
                          {"cl_khr_fp16", false, true},
                          {"cl_khr_fp16 cl_khr_fp64", true, true}};
    for (const Case& c : cases)
    {
        FakeDevice device;
        // The soft-float bit is no double flag.
        device.values = {{CL_DEVICE_EXTENSIONS, c.extensions},
                         {CL_DEVICE_DOUBLE_FP_CONFIG, bytesOf(cl_bitfield(1 | 64))},
                         {CL_DEVICE_HALF_FP_CONFIG, bytesOf(cl_bitfield(2 | 64))}};
        m_fake.platforms = {FakePlatform{{}, {device}}};
        const sysinfo::Store store = write();
        EXPECT_EQ(store.has(OpenCLKeys::device("double_fp_config")), c.hasDouble) << c.extensions;
        EXPECT_EQ(store.has(OpenCLKeys::device("half_fp_config")), c.hasHalf) << c.extensions;
        // The flag list is compared only where the key is expected; the presence checks above
        // cover the other cases.
        if (c.hasDouble)
        {
            EXPECT_EQ(store.getString(OpenCLKeys::device("double_fp_config")), "CL_FP_DENORM");
        }
        if (c.hasHalf)
        {
            EXPECT_EQ(store.getString(OpenCLKeys::device("half_fp_config")),
                      "CL_FP_INF_NAN CL_FP_SOFT_FLOAT");
        }
    }
}

// A device key has a devices part with its own index after the platform's index, so a platform and
// a device can both have a "name" without sharing a key.
TEST(OpenCLKeyNames, PlatformAndDeviceKeysNeverCollide)
{
    EXPECT_EQ(sysinfo::openclPlatformKey(0, "name"), "api/cl/platforms/0/name");
    EXPECT_EQ(sysinfo::openclDeviceKey(1, 0, "max_compute_units"),
              "api/cl/platforms/1/devices/0/max_compute_units");
}

// The real runtime: PoCL's CPU device.
TEST(OpenCLRuntime, PoclDeviceIsDescribed)
{
    // Starts out empty; collectOpenCL loads the runtime and fills the entry points in, which the
    // null check below confirms.
    sysinfo::OpenCLEntryPoints entryPoints;
    sysinfo::Store store;
    sysinfo::collectOpenCL(entryPoints, store);
    ASSERT_EQ(store.getString("api/cl/available"), "YES");
    EXPECT_NE(entryPoints.clGetDeviceInfo, nullptr);
    // Lower bounds only, because counts and sizes depend on the machine that runs the test.
    EXPECT_GE(store.getInt("api/cl/platform_count"), 1);
    EXPECT_EQ(store.getString("api/cl/platforms/0/name"), "Portable Computing Language");
    EXPECT_GE(store.getInt("api/cl/overall_device_count"), 1);
    const std::string type = store.getString("api/cl/platforms/0/devices/0/type");
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test. Further flags may follow the CPU one.
    EXPECT_EQ(type.rfind("CL_DEVICE_TYPE_CPU", 0), 0u) << type;
    EXPECT_GT(store.getInt("api/cl/platforms/0/devices/0/max_compute_units"), 0);
    EXPECT_GT(store.getLong("api/cl/platforms/0/devices/0/global_mem_size"), 0);
    EXPECT_EQ(store.getString("api/cl/platforms/0/devices/0/max_work_item_sizes").empty(), false);
}

} // namespace
