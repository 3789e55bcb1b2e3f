/*
 * Builds the kernels' own type source together with a small probe kernel, runs the probe on the
 * device and compares the sizes and constants it reports with the C++ ones. The results are
 * matched by position, so out[] in the probe and the expected list must keep the same order and
 * length.
 */
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/support/ClTestSupport.h"
#include "tools/zarvex_bake/RtData.h"
#include "zu/testing/Scratch.h"

#include <gtest/gtest.h>

using LayoutTest = ClTest;

// The kernels and the data tool must agree on every record's size, or every index is off.
TEST_F(LayoutTest, KernelRecordSizesEqualTheHostMirror)
{
    const std::string types = zutest::readBytes(std::string(CORVANE_DATA_SOURCE_DIR) +
                                                "/sync/data/cvx/src_cl/desktop/rt_qxe/rt_types.cl");
    ASSERT_FALSE(types.empty());
    const std::string probe = R"(
__kernel void recordSizes(__global int* out)
{
    out[0] = sizeof(RtTriangle);
    out[1] = sizeof(RtMaterial);
    out[2] = sizeof(RtBox);
    out[3] = sizeof(RtKdNode);
    out[4] = RT_ATLAS_WIDTH;
    out[5] = RT_SKY_SIZE;
    out[6] = RT_KD_NO_ROPE;
    out[7] = (int)RT_KD_LEAF;
})";
    // The type source goes first, because the probe uses its records and constants.
    cvx::cl::Program program(context(), "", {types, probe});
    std::vector<int32_t> sizes(8, 0);
    cvx::cl::Buffer out(context(), CL_MEM_WRITE_ONLY, sizes.size() * sizeof(int32_t));
    cvx::cl::Kernel& kernel = program.kernel("recordSizes");
    ASSERT_EQ(cvx::cl::KernelArgs(kernel).arg(&out).error(), CL_SUCCESS);
    cvx::cl::CommandQueue queue(context(), device());
    ASSERT_EQ(queue.enqueueNDRange(kernel, cvx::cl::NDRange(1)), CL_SUCCESS);
    ASSERT_EQ(queue.readBuffer(out, sizes.data()), CL_SUCCESS);
    // kdLeaf is cast to a signed 32-bit int on both sides, so equal bit patterns compare equal
    // even when the top bit is set.
    const std::vector<int32_t> expected = {sizeof(zarvex::RtTriangle), sizeof(zarvex::RtMaterial),
                                           sizeof(zarvex::RtBox),      sizeof(zarvex::RtKdNode),
                                           zarvex::atlasWidth,         zarvex::skySize,
                                           zarvex::kdNoRope,           int32_t(zarvex::kdLeaf)};
    EXPECT_EQ(sizes, expected);
}
