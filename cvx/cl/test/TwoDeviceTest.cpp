// The configuration list and contexts with two devices of one platform (POCL_DEVICES="pthread pthread").
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Program.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace cvx::cl;

namespace
{
// Set before the runtime is first asked, so the executable means the same run by hand or by CTest.
const bool twoDevices = setenv("POCL_DEVICES", "pthread pthread", 1) == 0;
} // namespace

// If the variable could not be set, the counts expected below would depend on the machine.
TEST(TwoDevices, AreConfigured)
{
    ASSERT_TRUE(twoDevices);
}

// Single devices come first, then the combined entries. Both devices are alike, so the names of
// the first one serve for every expected entry.
TEST(TwoDevices, GiveTwoSingleAndTwoCombinedEntries)
{
    const std::vector<ConfigInfo> configs = listConfigurations();
    ASSERT_EQ(configs.size(), 4u);
    const auto platforms = readPlatforms();
    ASSERT_EQ(platforms.size(), 1u);
    ASSERT_EQ(platforms[0].devices.size(), 2u);
    const std::string vendor = platforms[0].devices[0].vendor;
    const std::string name = platforms[0].devices[0].name;

    EXPECT_EQ(configs[0].name, vendor + ": " + name);
    EXPECT_EQ(configs[0].type, "CPU");
    EXPECT_EQ(configs[1].name, vendor + ": " + name);
    EXPECT_EQ(configs[1].type, "CPU");
    EXPECT_EQ(configs[2].name, vendor + ": " + name + " (x2)");
    EXPECT_EQ(configs[2].type, "mGPU");
    EXPECT_EQ(configs[3].name, vendor + ": " + name + " + " + name);
    EXPECT_EQ(configs[3].type, "CPU-iGPU");
    for (const ConfigInfo& config : configs)
    {
        EXPECT_TRUE(config.usable) << config.name;
        EXPECT_EQ(config.status, "") << config.name;
    }
}

// An entry's place in the list is the number createContexts takes: 2 is the "(x2)" entry. It gives
// two contexts of one device each, not one context that holds both.
TEST(TwoDevices, ACombinedEntryOpensOneContextPerDevice)
{
    const auto contexts = createContexts(2, true, false, false);
    ASSERT_NE(contexts, nullptr);
    ASSERT_EQ(contexts->size(), 2u);
    EXPECT_NE((*contexts)[0]->device(0), (*contexts)[1]->device(0));

    const char* const source =
        "kernel void add(global int* data, int value) { data[get_global_id(0)] += value; }";
    for (int j = 0; j < 2; ++j)
    {
        Context& context = *(*contexts)[j];
        EXPECT_EQ(context.configIndex, 2);
        EXPECT_EQ(context.deviceIndex, j);
        EXPECT_EQ(context.deviceCount(), 1);
        // The context is created before the program, queue and buffer that are made from it.
        context.create();
        const Program program(context, "", {source});
        CommandQueue queue(context, context.device(0));
        Buffer buffer(context, CL_MEM_READ_WRITE, 4 * sizeof(int));
        std::vector<int> data{1, 2, 3, 4};
        CVX_CL_CHECK(queue.writeBuffer(buffer, data.data()));
        // Each context adds its own value, so a mix-up would show: the first turns 1, 2, 3, 4 into
        // 11, 12, 13, 14, the second into 21, 22, 23, 24.
        KernelArgs(program.kernel("add")).arg(&buffer).arg(10 * (j + 1));
        CVX_CL_CHECK(queue.enqueueNDRange(program.kernel("add"), NDRange(4)));
        CVX_CL_CHECK(queue.readBuffer(buffer, data.data()));
        const int added = 10 * (j + 1);
        EXPECT_EQ(data, (std::vector<int>{1 + added, 2 + added, 3 + added, 4 + added}));
    }

    // Entry 3 is the last of the four and also opens two contexts; 4 is past the end and gives
    // null instead of an exception.
    EXPECT_EQ(createContexts(3, true, false, false)->size(), 2u);
    EXPECT_EQ(createContexts(4, true, false, false), nullptr);
}
