// Device queries and the configuration list against the installed runtime, with one CPU device.
#include "cvx/cl/DeviceQuery.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Runtime.h"
#include "tests/support/ClTestSupport.h"
#include "zu/testing/LogCapture.h"
#include "zu/testing/Processes.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cvx::cl;

namespace
{
// PoCL's one CPU device. Set before the runtime is first asked, so the executable means the same
// run by hand or by CTest.
const bool oneDevice = setenv("POCL_DEVICES", "pthread", 1) == 0;
} // namespace

TEST(Runtime, LoadsTheRuntimeLibrary)
{
    // The variable is true only if setenv succeeded. Without that setting the runtime might offer
    // other devices, and the counts of one below would mean nothing.
    ASSERT_TRUE(oneDevice);
    ASSERT_TRUE(loadRuntime());
    const RuntimeApi* api = runtimeApi();
    // Both calls must return the same address, so the function table is shared and not built anew
    // for each caller.
    EXPECT_EQ(api, runtimeApi());
    EXPECT_NE(api->getPlatformIDs, nullptr);
    EXPECT_NE(api->getDeviceInfo, nullptr);
}

// The host lists the devices on its main thread while its system information thread reads them.
// Each trial is a child process, so each meets the runtime unused (run alone, as CTest runs each
// case, this process has not touched it either); its threads all make their first call at once.
TEST(Runtime, FirstUseFromManyThreadsAtOnceListsTheDeviceInEachOfThem)
{
    constexpr int trials = 8;
    constexpr int threads = 4;
    for (int trial = 0; trial < trials; ++trial)
    {
        // The lambda's return value becomes the child's exit status: 0 when all four threads
        // listed the device, 1 when at least one did not. The assertion below tells that 1 apart
        // from a child that ended in another way, such as a crash.
        zutest::ChildProcess child(
            [](const zutest::ParentEnds&)
            {
                std::atomic<int> ready{0};
                std::atomic<int> listed{0};
                std::vector<std::thread> workers;
                for (int i = 0; i < threads; ++i)
                    workers.emplace_back(
                        [&]
                        {
                            // A starting gate: each thread counts itself in and yields until the
                            // count reaches 4, so no thread calls readPlatforms before the last
                            // one is running.
                            ++ready;
                            while (ready < threads)
                                std::this_thread::yield();
                            const auto platforms = readPlatforms();
                            // The size checks come first, so an empty list counts as a failure
                            // instead of being indexed.
                            if (platforms.size() == 1 && platforms[0].devices.size() == 1 &&
                                !getDeviceInfoString(platforms[0].devices[0].device, CL_DEVICE_NAME).empty())
                                ++listed;
                        });
                // The joins must come before the result is read: until then a worker may still add
                // to the count, and the workers use both counters by reference.
                for (std::thread& worker : workers)
                    worker.join();
                return listed == threads ? 0 : 1;
            });
        const zutest::ChildEnd& end = child.end();
        ASSERT_TRUE(end.exitedWith(0))
            << "trial " << trial << ": "
            << (end.exitedWith(1) ? "a thread saw no device" : "the trial " + end.why);
    }
}

TEST(Configurations, ThisMachineHasOneUsableCpuEntry)
{
    const std::vector<ConfigInfo> configs = listConfigurations();
    // ASSERT, not EXPECT: the lines below read the first entry, which an empty list does not have.
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].type, "CPU");
    EXPECT_TRUE(configs[0].usable);
    EXPECT_EQ(configs[0].status, "");

    const auto platforms = readPlatforms();
    ASSERT_EQ(platforms.size(), 1u);
    ASSERT_EQ(platforms[0].devices.size(), 1u);
    const cl_device_id device = platforms[0].devices[0].device;
    // An entry is named by vendor and device, so vendor "V" and device "N" give "V: N".
    EXPECT_EQ(configs[0].name, getDeviceInfoString(device, CL_DEVICE_VENDOR) + ": " +
                                   getDeviceInfoString(device, CL_DEVICE_NAME));
}

TEST(Configurations, ListingAppendsToTheCallersList)
{
    // The list starts with one entry, so one device makes it two; a call that cleared the list
    // first would leave one.
    std::vector<ConfigInfo> configs{ConfigInfo{"kept", "", true, ""}};
    listConfigurations(configs);
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].name, "kept");
}

TEST(Configurations, CreateContextsOpensOnlyAnExistingEntry)
{
    const auto contexts = createContexts(0, true, false, false);
    ASSERT_NE(contexts, nullptr);
    ASSERT_EQ(contexts->size(), 1u);
    EXPECT_EQ((*contexts)[0]->configIndex, 0);
    EXPECT_EQ((*contexts)[0]->platformIndex, 0);
    EXPECT_EQ((*contexts)[0]->deviceIndex, 0);
    // The entry is described by its indexes, but no OpenCL context has been opened for it yet.
    EXPECT_EQ((*contexts)[0]->handle(), nullptr);

    // With a single entry, 1 is the first index past the end and -1 lies before the start; both
    // give null, not an empty list.
    EXPECT_EQ(createContexts(1, true, false, false), nullptr);
    EXPECT_EQ(createContexts(-1, true, false, false), nullptr);
}

class DeviceQueryTest : public ClTest
{
protected:
    // The switch outlives the test that sets it, so it is put back here even when a test ends
    // early.
    void TearDown() override { setTreatCpuAsNonCpu(false); }
};

TEST_F(DeviceQueryTest, CreateFillsTheImageFormats)
{
    EXPECT_NE(context().handle(), nullptr);
    // Formats are looked up by a text of channel order, " + " and channel type.
    EXPECT_EQ(context().imageFormats2D().count("CL_RGBA + CL_UNORM_INT8"), 1u);
    EXPECT_EQ(context().imageFormats2D().count("CL_R + CL_FLOAT"), 1u);
    EXPECT_FALSE(context().imageFormats3D().empty());
}

TEST_F(DeviceQueryTest, QueriesTheDevice)
{
    EXPECT_EQ(deviceTypeName(device()), "CPU");
    EXPECT_TRUE(isCpuDevice(device()));
    EXPECT_GT(getDeviceInfoUInt(device(), CL_DEVICE_MAX_COMPUTE_UNITS), 0u);
    EXPECT_GT(getDeviceInfoULong(device(), CL_DEVICE_GLOBAL_MEM_SIZE), 0u);
    EXPECT_TRUE(getDeviceInfoBool(device(), CL_DEVICE_AVAILABLE));
    const std::string name = getDeviceInfoString(device(), CL_DEVICE_NAME);
    EXPECT_FALSE(name.empty());
    // Cleaning the name a second time must change nothing, so the query already returns it without
    // stray white space.
    EXPECT_EQ(name, trimAndCollapse(name, " ", whiteSpace));
    EXPECT_EQ(getPlatformInfoString(context().platform(), CL_PLATFORM_PROFILE), "FULL_PROFILE");
}

TEST_F(DeviceQueryTest, AnUnknownParameterFailsWithTheRuntimesStatus)
{
    LogCapture log;
    try
    {
        // The call must throw; FAIL is reached only when it returns normally. The exception
        // carries just the status name, while the log line also has its number, -30.
        getDeviceInfoString(device(), 0x7fff);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ(e.text, "CL_INVALID_VALUE");
    }
    EXPECT_TRUE(log.containsPart("[ERROR]: OpenCL error CL_INVALID_VALUE [-30]"));
}

TEST_F(DeviceQueryTest, TheTestSwitchMakesTheCpuANonCpuDevice)
{
    setTreatCpuAsNonCpu(true);
    EXPECT_TRUE(treatCpuAsNonCpu());
    EXPECT_FALSE(isCpuDevice(device()));
    // Only the answer of isCpuDevice changes.
    EXPECT_EQ(deviceTypeName(device()), "CPU");
    setTreatCpuAsNonCpu(false);
    EXPECT_TRUE(isCpuDevice(device()));
}
