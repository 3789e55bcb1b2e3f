#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/HeldDevice.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <vector>

namespace
{

const char* const kernels = R"(
// Writes i + f * 10 + in[0] and the work-group size to every item of a 2D range.
__kernel void record(int i, float f, __global int* out, __global const int* in)
{
    const size_t at = get_global_id(1) * get_global_size(0) + get_global_id(0);
    out[2 * at] = i + (int)(f * 10.0f) + in[0];
    out[2 * at + 1] = (int)(get_local_size(0) * get_local_size(1));
}
__kernel void spin(__global int* out)
{
    int x = 0;
    for (int k = 0; k < 20000; ++k)
        x = x * 3 + k;
    out[get_global_id(0)] = x;
}
)";

class WorkQueueTest : public MorlundEnvironmentTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!sharedContexts().empty())
            program = std::make_unique<cvx::cl::Program>(
                *sharedContexts().front(), "", std::vector<std::string>{kernels, helddevice::countKernel});
    }
    static void TearDownTestSuite() { program.reset(); }

    static std::unique_ptr<cvx::cl::Program> program;
};
std::unique_ptr<cvx::cl::Program> WorkQueueTest::program;

// Counts the items that are deleted.
struct CountingItem : QueueItem
{
    explicit CountingItem(int& deleted) : deleted(&deleted) {}
    ~CountingItem() override { ++*deleted; }
    void execute() override { ++executed; }
    int* deleted;
    int executed = 0;
};

std::vector<int> readInts(OClQueue& queue, const cvx::cl::Buffer& buffer)
{
    std::vector<int> host(buffer.size() / sizeof(int));
    EXPECT_EQ(clEnqueueReadBuffer(queue.handle(), buffer.handle(), CL_TRUE, 0, buffer.size(), host.data(), 0,
                                  nullptr, nullptr),
              CL_SUCCESS);
    return host;
}

TEST_F(WorkQueueTest, KernelItemsSetTheirArgumentsWhenTheyRun)
{
    int inValue = 100;
    cvx::cl::Buffer in(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &inValue);
    cvx::cl::Buffer runtimeLocal(context(), CL_MEM_READ_WRITE, 8 * 4 * 2 * sizeof(int));
    cvx::cl::Buffer givenLocal(context(), CL_MEM_READ_WRITE, 8 * 4 * 2 * sizeof(int));
    cvx::cl::Kernel& kernel = program->kernel("record");

    // Two launches of one kernel recorded before either runs: each sets its own arguments.
    queue0()
        .record<OClKernel>(&kernel, false, WorkRange(8, 4), WorkRange())
        .arg(3)
        .arg(0.5f)
        .arg(&runtimeLocal)
        .arg(&in);
    queue0()
        .record<OClKernel>(&kernel, false, WorkRange(8, 4), WorkRange(4, 2))
        .arg(7)
        .arg(0.25f)
        .arg(&givenLocal)
        .arg(&in);
    queue0().flush();
    EXPECT_TRUE(queue0().drain());
    queue0().clear();
    EXPECT_TRUE(queue0().flushError.empty()) << queue0().flushError;

    const std::vector<int> first = readInts(queue0(), runtimeLocal);
    const std::vector<int> second = readInts(queue0(), givenLocal);
    for (size_t at = 0; at < 32; ++at)
    {
        ASSERT_EQ(first[2 * at], 3 + 5 + 100) << at;
        ASSERT_EQ(second[2 * at], 7 + 2 + 100) << at;
        ASSERT_EQ(second[2 * at + 1], 8) << "the recorded local range 4 x 2 was used";
    }
}

TEST_F(WorkQueueTest, ImageWritesCopyOnlyWhenAsked)
{
    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    cvx::cl::Image2D image(context(), CL_MEM_READ_WRITE, format, 4, 2);
    for (const bool copy : {true, false})
    {
        std::vector<unsigned char> source(4 * 2 * 4, 11);
        queue0().record<OClWriteImage2D>(&image, source.data(), copy, false);
        std::fill(source.begin(), source.end(), 22);
        std::vector<unsigned char> back(source.size(), 0);
        queue0().record<OClReadImage2D>(&image, back.data(), false);
        queue0().flush();
        EXPECT_TRUE(queue0().drain());
        queue0().clear();
        EXPECT_EQ(std::count(back.begin(), back.end(), copy ? 11 : 22), static_cast<long>(back.size()))
            << (copy ? "copied when recorded" : "read when flushed");
    }
}

TEST_F(WorkQueueTest, AFailingItemStopsItsQueueAndIsRecorded)
{
    cvx::cl::Buffer out(context(), CL_MEM_READ_WRITE, sizeof(int) * 4);
    int deleted = 0;
    auto owned = std::make_unique<CountingItem>(deleted);
    CountingItem* before = owned.get();
    queue0().items.push_back(std::move(owned));
    // No global range: the launch is refused when it is enqueued.
    queue0().record<OClKernel>(&program->kernel("spin"), false, WorkRange(), WorkRange()).arg(&out);
    owned = std::make_unique<CountingItem>(deleted);
    CountingItem* after = owned.get();
    queue0().items.push_back(std::move(owned));

    testing::internal::CaptureStdout();
    queue0().flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    std::istringstream lines(printed);
    std::string line;
    int nameLines = 0;
    while (std::getline(lines, line))
        nameLines += line == "CL_INVALID_WORK_DIMENSION";
    EXPECT_EQ(nameLines, 1) << printed;
    EXPECT_EQ(queue0().flushError, "CL_INVALID_WORK_DIMENSION");
    EXPECT_EQ(before->executed, 1);
    EXPECT_EQ(after->executed, 0);
    EXPECT_EQ(queue0().items.size(), 3u);

    EXPECT_TRUE(queue0().drain()) << "what was enqueued before the failure still runs";
    queue0().clear();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(queue0().items.empty());
    EXPECT_EQ(queue0().flushError, "CL_INVALID_WORK_DIMENSION") << "kept for the application";
}

using helddevice::CountedLaunch;
using helddevice::eventually;
using helddevice::HeldDevice;
using helddevice::knowShape;

// The counting kernel on windows of 16 commands, measured as taking no time, its launch over one
// work-item known to the queue.
cvx::cl::Kernel& fastCount(OClQueue& queue, cvx::cl::Program& program)
{
    queue.inFlightLimit = 16;
    cvx::cl::Kernel& count = program.kernel("count");
    queue.secondsPerUnit[&count] = 0;
    knowShape(queue, count, 1);
    return count;
}

// A device that does not get on leaves the flush waiting once two windows are out. A window holds
// the commands predicted to take windowSeconds of device time, at most inFlightLimit of them, and
// a command of a kind not measured yet one by itself: slow launches leave fewer commands queued.
// Every command still runs once the device goes on.
TEST_F(WorkQueueTest, AHeldDeviceKeepsTwoWindowsOfPredictedDeviceTimeUnfinished)
{
    OClQueue& queue = queue0();
    queue.inFlightLimit = 16;
    cvx::cl::Kernel& count = program->kernel("count");
    // Launches of 64 work-items: two fit in a window, a third does not.
    const double secondsPerItem = queue.windowSeconds / 160;
    struct Case
    {
        const char* what;
        size_t items;
        bool measured;
        int held; // launches enqueued while the gate holds the device
    };
    const Case cases[] = {
        {"short launches: windows of inFlightLimit commands", 1, true, 3 * 16 - 1},
        {"launches of 64 work-items: two a window", 64, true, 6},
        {"launches longer than a window: one a window", 4096, true, 2},
        {"launches not measured yet: one a window", 64, false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int launches = 200;
        int zero = 0;
        cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
        knowShape(queue, count, c.items);
        queue.secondsPerUnit.clear();
        if (c.measured)
            queue.secondsPerUnit[&count] = secondsPerItem;
        std::atomic<int> enqueued{0};
        {
            HeldDevice device(context(), queue);
            for (int i = 0; i < launches; ++i)
                queue.record<CountedLaunch>(&count, enqueued, c.items).arg(&counter);
            device.start([&queue] { queue.flush(); });
            ASSERT_TRUE(eventually([&queue] { return queue.waitingForDevice(); }));
            EXPECT_EQ(enqueued, c.held) << "launches enqueued while the device was held";
        }
        EXPECT_TRUE(queue.drain());
        EXPECT_TRUE(queue.flushError.empty()) << queue.flushError;
        EXPECT_EQ(enqueued, launches);
        EXPECT_EQ(readInts(queue, counter), std::vector<int>{launches * static_cast<int>(c.items)});
        queue.clear();
    }
}

// Each kind of work, a kernel or a direction of transfer, is measured by its commands' own events
// once their window has run.
TEST_F(WorkQueueTest, TheQueueLearnsTheDeviceTimeOfEachKindOfWork)
{
    OClQueue& queue = queue0();
    cvx::cl::Buffer out(context(), CL_MEM_READ_WRITE, sizeof(int) * 64);
    const std::vector<int> host(64, 7);
    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    cvx::cl::Image2D image(context(), CL_MEM_READ_WRITE, format, 8, 8);
    std::vector<unsigned char> pixels(8 * 8 * 4);
    cvx::cl::Kernel& spin = program->kernel("spin");
    queue.record<OClKernel>(&spin, false, WorkRange(64, 1), WorkRange()).arg(&out);
    queue.record<OClWriteBuffer>(&out, host.data(), false);
    queue.record<OClReadImage2D>(&image, pixels.data(), false);
    EXPECT_EQ(queue.predictedSeconds(*queue.items[0]), queue.windowSeconds) << "not measured yet";

    queue.flush();
    EXPECT_TRUE(queue.drain());
    EXPECT_EQ(queue.secondsPerUnit.size(), 3u) << "the launch, the buffer write and the image read";
    for (const auto& measured : queue.secondsPerUnit)
        EXPECT_GT(measured.second, 0);
    queue.clear();
}

// A cancel ends the flush's wait for a device that does not get on, nothing more is enqueued, and
// the drain after it waits no more.
TEST_F(WorkQueueTest, ACancelEndsTheWaitForAHeldDevice)
{
    OClQueue& queue = queue0();
    cvx::cl::Kernel& count = fastCount(queue, *program);
    std::atomic<bool>& cancel = cancelled;
    int zero = 0;
    cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
    std::atomic<int> enqueued{0};
    const int held = 3 * 16 - 1;
    {
        HeldDevice device(context(), queue);
        for (int i = 0; i < 200; ++i)
            queue.record<CountedLaunch>(&count, enqueued).arg(&counter);
        device.start([&queue] { queue.flush(); });
        ASSERT_TRUE(eventually([&queue] { return queue.waitingForDevice(); }));
        EXPECT_EQ(enqueued, held);
        cancel = true;
        EXPECT_TRUE(eventually([&device] { return device.returned.load(); }))
            << "the flush still waited for the held device after the cancel";
        EXPECT_FALSE(queue.drain()) << "a cancelled drain does not wait";
        queue.clear();
    }
    EXPECT_EQ(enqueued, held) << "launches enqueued after the cancel";
    EXPECT_EQ(readInts(queue, counter), std::vector<int>{held});
}

// A launch of a shape the queue has not launched before makes the runtime compile the kernel first,
// which no profiled time foresees: it goes out only once all before it has run. Behind a held
// device, the known launches before it go out and the flush waits; let go, every launch runs. The
// issue's case in small, launches each of a new shape on a kind measured as fast: none goes out
// behind the held device, where before two windows of compiles were queued, and a cancel then
// ends the flush with nothing more enqueued.
TEST_F(WorkQueueTest, ALaunchOfANewShapeGoesOutOnlyOnceAllBeforeItHasRun)
{
    OClQueue& queue = queue0();
    cvx::cl::Kernel& count = fastCount(queue, *program);
    struct Case
    {
        const char* what;
        std::vector<size_t> launches; // work-items of each, in recording order
        int held;                     // launches enqueued while the gate holds the device
        bool cancel;                  // cancelled while held, else let go
    };
    std::vector<size_t> newShapes;
    for (size_t items = 2; items < 42; ++items)
        newShapes.push_back(items);
    const Case cases[] = {
        {"a new shape after known ones", {1, 1, 1, 1, 1, 100, 1, 1, 1, 1, 1}, 5, false},
        {"every launch a new shape, cancelled", newShapes, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        cancelled = false;
        int zero = 0;
        cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
        std::atomic<int> enqueued{0};
        int expected = 0;
        {
            HeldDevice device(context(), queue);
            for (const size_t items : c.launches)
            {
                queue.record<CountedLaunch>(&count, enqueued, items).arg(&counter);
                expected += static_cast<int>(items);
            }
            device.start([&queue] { queue.flush(); });
            ASSERT_TRUE(eventually([&] { return queue.waitingForDevice() || device.returned; }));
            EXPECT_FALSE(device.returned) << "the flush enqueued all behind the held device";
            EXPECT_EQ(enqueued, c.held) << "launches enqueued while the device was held";
            if (c.cancel)
            {
                cancelled = true;
                EXPECT_TRUE(eventually([&device] { return device.returned.load(); }));
                EXPECT_FALSE(queue.drain()) << "a cancelled drain does not wait";
            }
        }
        EXPECT_TRUE(queue.flushError.empty()) << queue.flushError;
        if (c.cancel)
        {
            EXPECT_EQ(enqueued, c.held) << "launches enqueued after the cancel";
            queue.clear();
            continue;
        }
        EXPECT_TRUE(queue.drain());
        EXPECT_EQ(enqueued, static_cast<int>(c.launches.size()));
        EXPECT_EQ(readInts(queue, counter), std::vector<int>{expected});
        queue.clear();
    }
}

TEST_F(WorkQueueTest, ProfiledDurationSpansTwoItems)
{
    OClQueue* profiled = environment().addQueue(true);
    cvx::cl::Buffer out(context(), CL_MEM_READ_WRITE, sizeof(int) * 64);
    cvx::cl::Kernel& spin = program->kernel("spin");
    OClKernel& first = profiled->record<OClKernel>(&spin, true, WorkRange(64, 1), WorkRange()).arg(&out);
    OClKernel& second = profiled->record<OClKernel>(&spin, true, WorkRange(64, 1), WorkRange()).arg(&out);
    profiled->flush();
    EXPECT_TRUE(profiled->drain());
    const uint64_t both = profiledDuration(first, second);
    const uint64_t one = profiledDuration(first, first);
    EXPECT_GT(one, 0u);
    EXPECT_GE(both, one);
    profiled->clear();
}

// An environment serves the context it is made on and the run that context serves: one made for
// another context and run uses its own, and nothing of the first is left in it.
TEST_F(WorkQueueTest, AnEnvironmentServesItsOwnContextAndRunAndLooksQueuesUp)
{
    std::unique_ptr<cvx::cl::ContextList> other = cvx::cl::createContexts(0, false, false, false);
    other->front()->create();
    QXE::RunContext otherRun(nullptr);
    other->front()->run = &otherRun;
    {
        OClEnvironment second(*other->front());
        EXPECT_EQ(&second.context(), other->front().get());
        EXPECT_EQ(&second.run(), &otherRun);
        EXPECT_EQ(&second.budget(), &otherRun.budget());
        EXPECT_EQ(second.queueCount(), 0);
        EXPECT_EQ(second.newCharge().budget(), &otherRun.budget());
    }
    EXPECT_EQ(&environment().context(), &context()) << "the first keeps its own";
    EXPECT_EQ(&environment().run(), &run);
    other->front()->run = nullptr;
    EXPECT_THROW(OClEnvironment(*other->front()), std::logic_error) << "a context that serves no run";

    OClQueue* one = environment().addQueue(true);
    EXPECT_EQ(environment().queueCount(), 2);
    EXPECT_EQ(environment().queue(1), one);
    EXPECT_TRUE(one->profiling());
    EXPECT_FALSE(queue0().profiling());
    EXPECT_EQ(environment().queue(-1), nullptr);
    EXPECT_EQ(environment().queue(2), nullptr);

    environment().addProgram(
        std::make_unique<cvx::cl::Program>(context(), "", std::vector<std::string>{kernels}));
}

} // namespace
