/*
 * Runs the queue, kernel, buffer and image wrappers on the context and device of the ClTest
 * fixture. CommandQueueTest builds the kernels below anew for each test; the tests then fill
 * memory objects, launch a kernel and compare what is read back with values computed on the host.
 * With the queue's profiling flag on, launches record events, which finish() reports and clears.
 * The last tests cover NDRange alone and creations that must throw.
 */
#include "cvx/cl/CommandQueue.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Program.h"
#include "tests/support/ClTestSupport.h"
#include "zu/testing/LogCapture.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace cvx::cl;

namespace
{

// The count test in scale lets the global size exceed the buffer length. In invert, read_imageui
// and write_imageui need an unsigned integer image format, which the image test picks.
const char* const kernels = R"(
kernel void scale(global const float* input, global float* output, float factor, int count)
{
    int i = get_global_id(0);
    if (i < count)
        output[i] = input[i] * factor;
}

kernel void invert(read_only image2d_t input, write_only image2d_t output)
{
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    int2 position = (int2)(get_global_id(0), get_global_id(1));
    uint4 pixel = read_imageui(input, nearest, position);
    write_imageui(output, position, (uint4)(255) - pixel);
}
)";

} // namespace

class CommandQueueTest : public ClTest
{
protected:
    void SetUp() override
    {
        ClTest::SetUp();
        // A fatal failure in ClTest::SetUp returns only from that function, so without this test
        // the code below would go on with a context that may not exist.
        if (HasFatalFailure())
            return;
        folder_.write("src_cl/test/kernels.cl", kernels);
        // Must be set before loadProgram, which gets only a path relative to the folder.
        context().run = &folder_.run();
        program_ = loadProgram(context(), {"src_cl/test/kernels.cl"}, false);
        // OpenCL gives event times only for queues created with this property. Whether launches
        // are recorded is switched separately, by the queue's profiling flag.
        queue_ = std::make_unique<CommandQueue>(context(), device(), CL_QUEUE_PROFILING_ENABLE);
    }

    // Members are destroyed in reverse order: the queue first, then the program, then the folder
    // with its source.
    TempFolder folder_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<CommandQueue> queue_;
};

TEST_F(CommandQueueTest, RunsAKernelOverABuffer)
{
    // 1000 is not a multiple of the work-group size 64, so the launch uses 1024 = 16 * 64 items
    // and the kernel's count test makes items 1000 to 1023 do nothing.
    const int count = 1000;
    std::vector<float> input(count);
    std::iota(input.begin(), input.end(), 0.0f);
    Buffer source(context(), CL_MEM_READ_ONLY, count * sizeof(float));
    Buffer result(context(), CL_MEM_WRITE_ONLY, count * sizeof(float));
    EXPECT_EQ(source.size(), count * sizeof(float));

    Kernel& scale = program_->kernel("scale");
    // The order of the arg() calls gives the argument index, and each value must have the size the
    // kernel declares: count is an int here because it is one there.
    EXPECT_EQ(KernelArgs(scale).arg(&source).arg(&result).arg(2.5f).arg(count).error(), CL_SUCCESS);
    CVX_CL_CHECK(queue_->writeBuffer(source, input.data()));
    CVX_CL_CHECK(queue_->enqueueNDRange(scale, NDRange(1024), NDRange(64)));
    // No input gives a negative result, so an element left at -1 was not read back.
    std::vector<float> output(count, -1.0f);
    CVX_CL_CHECK(queue_->readBuffer(result, output.data()));
    for (int i = 0; i < count; ++i)
        ASSERT_FLOAT_EQ(output[i], 2.5f * i) << i;

    // Again with the runtime choosing the work-group size.
    CVX_CL_CHECK(queue_->enqueueNDRange(scale, NDRange(count)));
    // Nothing is read back after the second launch, so this is what waits for it.
    CVX_CL_CHECK(queue_->finish());
}

TEST_F(CommandQueueTest, RunsAKernelOverA2DImage)
{
    const size_t width = 640;
    const size_t height = 480;
    std::vector<unsigned char> pixels(width * height * 4);
    // The bytes repeat only after 256, that is 64 pixels, so swapped channels or a small shift
    // would show.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    // Asserted first, so a device without the format is reported as that and not as a failed
    // creation. The key joins the two names with " + ".
    ASSERT_EQ(context().imageFormats2D().count("CL_RGBA + CL_UNSIGNED_INT8"), 1u);
    // The runtime copies the pixels during creation, so no write is queued. The row pitch is 640 *
    // 4 = 2560 bytes.
    Image2D input(context(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, format, width, height, width * 4,
                  pixels.data());
    Image2D output(context(), CL_MEM_WRITE_ONLY, format, width, height);
    EXPECT_EQ(output.width(), width);
    EXPECT_EQ(output.height(), height);
    EXPECT_EQ(output.format().image_channel_order, static_cast<cl_channel_order>(CL_RGBA));

    Kernel& invert = program_->kernel("invert");
    EXPECT_EQ(KernelArgs(invert).arg(&input).arg(&output).error(), CL_SUCCESS);
    CVX_CL_CHECK(queue_->enqueueNDRange(invert, NDRange(width, height)));
    std::vector<unsigned char> inverted(pixels.size());
    CVX_CL_CHECK(queue_->readImage(output, inverted.data()));
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(inverted[i], 255 - pixels[i]) << i;
}

TEST_F(CommandQueueTest, RangeTransfersMoveThePartGiven)
{
    Buffer buffer(context(), CL_MEM_READ_WRITE, 16 * sizeof(int));
    std::vector<int> zeros(16, 0);
    CVX_CL_CHECK(queue_->writeBuffer(buffer, zeros.data()));
    const int values[4] = {1, 2, 3, 4};
    // Offsets and sizes are in bytes: the write covers ints 4 to 7.
    CVX_CL_CHECK(queue_->writeBufferRange(buffer, false, 4 * sizeof(int), sizeof(values), values));
    int back[6] = {};
    // Reads ints 3 to 8, one more at each end, so the outer zeros show that the write stayed
    // inside its range.
    CVX_CL_CHECK(queue_->readBufferRange(buffer, true, 3 * sizeof(int), sizeof(back), back));
    EXPECT_EQ(std::vector<int>(back, back + 6), (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

TEST_F(CommandQueueTest, CopyBufferCopiesTheWholeSourceOrReturnsTheRuntimesStatus)
{
    Buffer source(context(), CL_MEM_READ_WRITE, 8 * sizeof(int));
    Buffer same(context(), CL_MEM_READ_WRITE, 8 * sizeof(int));
    Buffer smaller(context(), CL_MEM_READ_WRITE, 4 * sizeof(int));
    const std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8};
    CVX_CL_CHECK(queue_->writeBuffer(source, values.data()));
    CVX_CL_CHECK(queue_->copyBuffer(source, same));
    std::vector<int> copied(8);
    CVX_CL_CHECK(queue_->readBuffer(same, copied.data()));
    EXPECT_EQ(copied, values);

    // The size comes from the source: 32 bytes do not fit into 16. The status is returned, not
    // thrown.
    EXPECT_EQ(queue_->copyBuffer(source, smaller), CL_INVALID_VALUE);
}

TEST_F(CommandQueueTest, FinishWithoutProfilingLogsNothing)
{
    LogCapture log;
    EXPECT_EQ(queue_->finish(), CL_SUCCESS);
    EXPECT_TRUE(log.lines.empty());
    // Only finishes made while profiling is on are counted.
    EXPECT_EQ(queue_->finishCount(), 0);
}

TEST_F(CommandQueueTest, FinishWithProfilingAndNoLaunchReportsZero)
{
    queue_->profiling = true;
    LogCapture log;
    EXPECT_EQ(queue_->finish(), CL_SUCCESS);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[INFO ]: clFinish: 0", "[INFO ]: clFinishTime: 0"}));
    EXPECT_EQ(queue_->finishCount(), 1);
}

TEST_F(CommandQueueTest, FinishWithProfilingReportsEachLaunch)
{
    Buffer source(context(), CL_MEM_READ_WRITE, 64 * sizeof(float));
    Buffer result(context(), CL_MEM_READ_WRITE, 64 * sizeof(float));
    Kernel& scale = program_->kernel("scale");
    KernelArgs(scale).arg(&source).arg(&result).arg(1.0f).arg(64);
    queue_->profiling = true;
    CVX_CL_CHECK(queue_->enqueueNDRange(scale, NDRange(64)));
    CVX_CL_CHECK(queue_->enqueueNDRange(scale, NDRange(64)));
    ASSERT_EQ(queue_->events().size(), 2u);
    EXPECT_TRUE(queue_->events()[0].valid);

    // Created after the launches, so it holds only what finish() writes.
    LogCapture log;
    EXPECT_EQ(queue_->finish(), CL_SUCCESS);
    // Emptied, so that a later finish() does not report the same launches again.
    EXPECT_TRUE(queue_->events().empty());
    EXPECT_EQ(queue_->finishCount(), 1);
    // clFinish, then per launch: name, QUEUED, SUBMIT, START, END, CALCTIME; then clFinishTime.
    ASSERT_EQ(log.lines.size(), 14u);
    EXPECT_EQ(log.lines[0], "[INFO ]: clFinish: 0");
    EXPECT_EQ(log.lines[1], "[INFO ]: name: scale");
    // Times change from run to run, so only the start of the line is compared; rfind(prefix, 0)
    // looks at position 0 alone. Launch one fills entries 1 to 6, launch two 7 to 12.
    EXPECT_EQ(log.lines[2].rfind("[INFO ]: QUEUED: ", 0), 0u);
    EXPECT_EQ(log.lines[6].rfind("[INFO ]: CALCTIME: ", 0), 0u);
    EXPECT_EQ(log.lines[7], "[INFO ]: name: scale");
    EXPECT_EQ(log.lines[13].rfind("[INFO ]: clFinishTime: ", 0), 0u);
}

TEST_F(CommandQueueTest, AFailedLaunchRecordsNoEvent)
{
    // The program is built anew for each test, so no arguments are left from another one.
    Kernel& scale = program_->kernel("scale");
    queue_->profiling = true;
    // No arguments set.
    EXPECT_NE(queue_->enqueueNDRange(scale, NDRange(64)), CL_SUCCESS);
    EXPECT_TRUE(queue_->events().empty());
}

TEST_F(CommandQueueTest, AGlobalRangeOfNoDimensionsIsRefused)
{
    Buffer source(context(), CL_MEM_READ_WRITE, 64 * sizeof(float));
    Kernel& scale = program_->kernel("scale");
    // The arguments are all set, which leaves the empty range as the only cause of the error.
    KernelArgs(scale).arg(&source).arg(&source).arg(1.0f).arg(64);
    EXPECT_EQ(queue_->enqueueNDRange(scale, NDRange()), CL_INVALID_WORK_DIMENSION);
}

TEST(NDRange, HoldsSizesAndDimensions)
{
    EXPECT_EQ(NDRange().dimensions, 0);
    const NDRange one(5);
    EXPECT_EQ(one.dimensions, 1);
    EXPECT_EQ(one.sizes[0], 5u);
    const NDRange three(2, 3, 4);
    EXPECT_EQ(three.dimensions, 3);
    EXPECT_EQ(three.sizes[2], 4u);
    EXPECT_EQ(NDRange(7, 8).dimensions, 2);
}

// Needs no program or queue, so it avoids the kernel build in CommandQueueTest::SetUp.
class MemoryObjectTest : public ClTest
{
};

TEST_F(MemoryObjectTest, FailedCreationThrowsTheStatusName)
{
    LogCapture log;
    try
    {
        Buffer buffer(context(), CL_MEM_READ_WRITE, 0);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ(e.text, "CL_INVALID_BUFFER_SIZE");
    }
    // Only part of the entry is matched, as the file and line after it belong to the code that
    // made the check.
    EXPECT_TRUE(log.containsPart("[ERROR]: OpenCL error CL_INVALID_BUFFER_SIZE [-61]"));

    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    EXPECT_THROW(Image2D(context(), CL_MEM_READ_WRITE, format, 0, 0), Exception);
}

TEST_F(MemoryObjectTest, AQueueWithoutADeviceIsRefused)
{
    EXPECT_THROW(CommandQueue(context(), nullptr, 0), Exception);
}
