/*
 * Tests how the video application vets scene names, flushes its queues and reacts to a cancel. The
 * queue tests record items, call VideoProc::flushQueues() and look at its result, the queues'
 * contents and the work that ran. A failed enqueue surfaces as an exception, a cancel during the
 * wait as a false return, and a cancel while programs are being built as a RunStop.
 */
#include "tests/cl_morlund/VideoProc.h"

#include "cvx/cl/Buffer.h"
#include "tests/cl_morlund/GaussFilterNode.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/HeldDevice.h"

#include <atomic>

namespace
{

// A leading dot is accepted, but two dots in a row are refused even inside a name, as in "a..b".
TEST(VideoProcScene, SceneSettingTakesOnlyPlainFileNames)
{
    for (const char* plain : {"tile_512.scene", "a", "A-b_c.1.scene", ".hidden"})
        EXPECT_TRUE(VideoProc::isPlainFileName(plain)) << plain;
    for (const char* other : {"", ".", "..", "../tile.scene", "a/b", "/etc/passwd", "a..b", "a\\b",
                              "tile 512", "tile\n.scene", "C:tile"})
        EXPECT_FALSE(VideoProc::isPlainFileName(other)) << other;
}

TEST_F(MorlundEnvironmentTest, AFlushErrorFailsThePassInsteadOfScoringIt)
{
    environment().addQueue(false);
    int value = 0;
    struct Harmless : QueueItem
    {
        // The item counts through a pointer because flushQueues() destroys it, and the test reads
        // the count afterwards.
        explicit Harmless(int& value) : value(&value) {}
        void execute() override { ++*value; }
        int* value;
    };
    queue0().items.push_back(std::make_unique<Harmless>(value));
    // A launch without a global range is refused when it is enqueued.
    const char* source = "__kernel void nothing(void) {}";
    cvx::cl::Program program(context(), "", {source});
    // The fixture's own queue is number 0, so the one added above is number 1.
    environment().queue(1)->record<OClKernel>(&program.kernel("nothing"), false, WorkRange(), WorkRange());

    // A failing flush prints the error name to stdout; capturing keeps it out of the test's
    // output.
    testing::internal::CaptureStdout();
    try
    {
        VideoProc::flushQueues(environment());
        ADD_FAILURE() << "the error was not raised";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "CL_INVALID_WORK_DIMENSION");
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 1) << "the other queue's work still ran";
    EXPECT_TRUE(queue0().items.empty());
    EXPECT_TRUE(environment().queue(1)->items.empty()) << "every queue is cleared";
}

// Everything is enqueued and the device, held, does not get on: a cancel ends the wait for the
// queues to drain, nothing more is enqueued, and the items are cleared; their commands still run
// once the device goes on.
TEST_F(MorlundEnvironmentTest, ACancelEndsTheWaitForQueuesToDrain)
{
    cvx::cl::Program program(context(), "", {helddevice::countKernel});
    cvx::cl::Kernel& count = program.kernel("count");
    std::atomic<bool>& cancel = cancelled;
    int zero = 0;
    cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
    std::atomic<int> enqueued{0};
    const int launches = 5;
    // Starts true, so the false expected later can only come from flushQueues().
    std::atomic<bool> drained{true};
    {
        helddevice::HeldDevice device(context(), queue0());
        for (int i = 0; i < launches; ++i)
            queue0().record<helddevice::CountedLaunch>(&count, enqueued).arg(&counter);
        // A kind not yet measured goes out one command to a window, and a new shape waits for all
        // before it to finish. Marking the kernel as measured and its shape as known lets all five
        // launches go out behind the held device.
        queue0().secondsPerUnit[&count] = 0;
        helddevice::knowShape(queue0(), count);
        device.start([this, &drained] { drained = VideoProc::flushQueues(environment()); });
        ASSERT_TRUE(helddevice::eventually([this] { return queue0().waitingForDevice(); }));
        EXPECT_EQ(enqueued, launches);
        cancel = true;
        // The device is still held here, so only the cancel can have let the call return.
        EXPECT_TRUE(helddevice::eventually([&device] { return device.returned.load(); }))
            << "the queues were still waited for after the cancel";
        EXPECT_FALSE(drained);
        EXPECT_TRUE(queue0().items.empty());
    }
    EXPECT_EQ(enqueued, launches) << "launches enqueued after the cancel";
    int ran = 0;
    // This blocking read goes on the same queue behind the launches, so the counter it fetches
    // includes all five, one work-item each. A drain would not do, as it no longer waits after a
    // cancel.
    EXPECT_EQ(clEnqueueReadBuffer(queue0().handle(), counter.handle(), CL_TRUE, 0, sizeof ran, &ran, 0,
                                  nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(ran, launches);
}

// The Gaussian filter's programs, one per radius, are many: a cancel is heard between them
// instead of after the last.
TEST_F(MorlundEnvironmentTest, ACancelIsHeardBetweenTheGaussianPrograms)
{
    QXE::RunContext sources(std::string(CORVANE_DATA_SOURCE_DIR) + "/sync/data/cvx/", "", &cancelled);
    // Set before the environment is made, which takes its run, and with it the cancel flag, from
    // the context.
    context().run = &sources;
    OClEnvironment programs(context());
    // Raised before building starts, so finishing every program would mean the flag was never
    // looked at.
    cancelled = true;
    try
    {
        GaussFilterNode::buildPrograms({programs, false});
        ADD_FAILURE() << "every radius's program was built";
    }
    catch (const QXE::RunStop& stop)
    {
        // The stop carries its reason, which tells a cancel from another end of the run.
        EXPECT_EQ(stop.end, QXE::RunEnd::Cancelled);
    }
}

} // namespace
