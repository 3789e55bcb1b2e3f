/*
 * Checks what Context does without an OpenCL runtime: naming image formats, filling its record on
 * construction and logging a runtime's report. The handles are invented addresses, which works
 * because construction only stores them; handle() is null until the context is created in a
 * separate step.
 */
#include "cvx/cl/Context.h"

#include "zu/testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace cvx::cl;

TEST(ImageFormatNames, NamesEveryOpenCL11Code)
{
    EXPECT_STREQ(imageChannelOrderName(CL_R), "CL_R");
    EXPECT_STREQ(imageChannelOrderName(CL_RGBA), "CL_RGBA");
    EXPECT_STREQ(imageChannelOrderName(CL_LUMINANCE), "CL_LUMINANCE");
    EXPECT_STREQ(imageChannelOrderName(CL_RGBx), "CL_RGBx");
    // CL_RGBx and CL_FLOAT are the last OpenCL 1.1 codes of their kind, so the next value, defined
    // by a later standard, must already count as unknown.
    EXPECT_STREQ(imageChannelOrderName(CL_RGBx + 1), "Unknown image channel order");
    EXPECT_STREQ(imageChannelOrderName(0), "Unknown image channel order");
    EXPECT_STREQ(imageChannelTypeName(CL_SNORM_INT8), "CL_SNORM_INT8");
    EXPECT_STREQ(imageChannelTypeName(CL_UNORM_INT_101010), "CL_UNORM_INT_101010");
    EXPECT_STREQ(imageChannelTypeName(CL_FLOAT), "CL_FLOAT");
    EXPECT_STREQ(imageChannelTypeName(CL_FLOAT + 1), "Unknown image channel data type");
}

TEST(Context, ConstructionMakesOnlyTheRecord)
{
    const auto platform = reinterpret_cast<cl_platform_id>(0x10);
    const std::vector<cl_device_id> devices{reinterpret_cast<cl_device_id>(0x20),
                                            reinterpret_cast<cl_device_id>(0x30)};
    const Context context(platform, devices, {7, 8});
    EXPECT_EQ(context.handle(), nullptr);
    EXPECT_EQ(context.deviceCount(), 2);
    EXPECT_EQ(context.devices(), devices);
    EXPECT_EQ(context.platform(), platform);
    // The extra properties 7 and 8 go between the platform pair and the terminating zero that
    // OpenCL needs to find the end of the list.
    EXPECT_EQ(context.properties(), (std::vector<cl_context_properties>{CL_CONTEXT_PLATFORM, 0x10, 7, 8, 0}));
    EXPECT_TRUE(context.fastmath);
    EXPECT_FALSE(context.nativemath);
    EXPECT_FALSE(context.interop);
    EXPECT_TRUE(context.fullProfile);
    EXPECT_FALSE(context.globalInt32BaseAtomics || context.localInt32BaseAtomics ||
                 context.globalInt32ExtendedAtomics || context.localInt32ExtendedAtomics ||
                 context.imageWrites3D || context.glSharing);
    // -1 means that no index has been assigned; addContext sets the real ones.
    EXPECT_EQ(context.platformIndex, -1);
    EXPECT_EQ(context.deviceIndex, -1);
    EXPECT_TRUE(context.imageFormats2D().empty());
}

TEST(Context, NotifyLogsTheRuntimesReportAtWarn)
{
    LogCapture log;
    // Has the parameters of an OpenCL context callback; the private data and user pointer may be
    // null.
    Context::notify("out of memory on device", nullptr, 0, nullptr);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"[WARN ]: OpenCL implementation reports:\nout of memory on device"}));
}
