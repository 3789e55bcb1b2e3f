#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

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
__kernel void count(__global int* counter)
{
    atomic_inc(counter);
}
)";

class WorkQueueTest : public MorlundEnvironmentTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!sharedContexts().empty())
            program = std::make_unique<cvx::cl::Program>(*sharedContexts().front(), "",
                                                         std::vector<std::string>{kernels});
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

// Holds every later command of its queue until the test opens the gate.
struct GateItem : QueueItem
{
    GateItem(OClQueue& queue, cl_event gate) : queue(&queue), gate(gate) {}
    void execute() override { CVX_CL_CHECK(clEnqueueMarkerWithWaitList(queue->handle(), 1, &gate, nullptr)); }
    OClQueue* queue;
    cl_event gate;
};

// A launch that counts, on the host, how many times it was enqueued.
struct CountedLaunch : OClKernel
{
    CountedLaunch(OClQueue& queue, cvx::cl::Kernel* kernel, std::atomic<int>& enqueued)
        : OClKernel(queue, kernel, false, WorkRange(1, 1), WorkRange()), enqueued(&enqueued)
    {
    }
    void execute() override
    {
        OClKernel::execute();
        ++*enqueued;
    }
    std::atomic<int>* enqueued;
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
    queue0().finish();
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
        queue0().finish();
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

    queue0().finish();
    queue0().clear();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(queue0().items.empty());
    EXPECT_EQ(queue0().flushError, "CL_INVALID_WORK_DIMENSION") << "kept for the application";
}

// A device that does not get on leaves the flush waiting once two windows of commands are out, not
// enqueueing a whole pass into the runtime; every command still runs once the device goes on.
TEST_F(WorkQueueTest, AHeldDeviceKeepsAtMostTwoWindowsOfCommandsUnfinished)
{
    OClQueue& queue = queue0();
    queue.inFlightLimit = 16;
    const int launches = 200;
    int zero = 0;
    cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
    cl_int status = CL_SUCCESS;
    const cl_event gate = clCreateUserEvent(context().handle(), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    std::atomic<int> enqueued{0};
    queue.items.push_back(std::make_unique<GateItem>(queue, gate));
    for (int i = 0; i < launches; ++i)
        queue.record<CountedLaunch>(&program->kernel("count"), enqueued).arg(&counter);

    std::thread flushing([&queue] { queue.flush(); });
    // The gate and two windows go out, then a third marker, whose wait for the first holds.
    const int held = 3 * 16 - 1;
    for (int waited = 0; enqueued < held && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(enqueued, held) << "launches enqueued while the device was held";

    clSetUserEventStatus(gate, CL_COMPLETE);
    flushing.join();
    queue.finish();
    clReleaseEvent(gate);
    EXPECT_TRUE(queue.flushError.empty()) << queue.flushError;
    EXPECT_EQ(enqueued, launches);
    EXPECT_EQ(readInts(queue, counter), std::vector<int>{launches});
    queue.clear();
}

// A cancel ends the flush's wait for a device that does not get on, and nothing more is enqueued.
TEST_F(WorkQueueTest, ACancelEndsTheWaitForAHeldDevice)
{
    OClQueue& queue = queue0();
    queue.inFlightLimit = 16;
    std::atomic<bool>& cancel = cancelled;
    int zero = 0;
    cvx::cl::Buffer counter(context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof(int), &zero);
    cl_int status = CL_SUCCESS;
    const cl_event gate = clCreateUserEvent(context().handle(), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    std::atomic<int> enqueued{0};
    queue.items.push_back(std::make_unique<GateItem>(queue, gate));
    for (int i = 0; i < 200; ++i)
        queue.record<CountedLaunch>(&program->kernel("count"), enqueued).arg(&counter);

    std::atomic<bool> returned{false};
    std::thread flushing(
        [&]
        {
            queue.flush();
            returned = true;
        });
    const int held = 3 * 16 - 1;
    for (int waited = 0; enqueued < held && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
    for (int waited = 0; !returned && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(returned) << "the flush still waited for the held device after the cancel";

    clSetUserEventStatus(gate, CL_COMPLETE);
    flushing.join();
    queue.finish();
    clReleaseEvent(gate);
    EXPECT_EQ(enqueued, held) << "launches enqueued after the cancel";
    EXPECT_EQ(readInts(queue, counter), std::vector<int>{held});
    queue.clear();
}

TEST_F(WorkQueueTest, ProfiledDurationSpansTwoItems)
{
    OClQueue* profiled = environment().addQueue(true);
    cvx::cl::Buffer out(context(), CL_MEM_READ_WRITE, sizeof(int) * 64);
    cvx::cl::Kernel& spin = program->kernel("spin");
    OClKernel& first = profiled->record<OClKernel>(&spin, true, WorkRange(64, 1), WorkRange()).arg(&out);
    OClKernel& second = profiled->record<OClKernel>(&spin, true, WorkRange(64, 1), WorkRange()).arg(&out);
    profiled->execute();
    profiled->finish();
    const uint64_t both = profiledDuration(first, second);
    const uint64_t one = profiledDuration(first, first);
    EXPECT_GT(one, 0u);
    EXPECT_GE(both, one);
    profiled->clear();
}

TEST_F(WorkQueueTest, EnvironmentKeepsItsFirstContextAndLooksQueuesUp)
{
    std::unique_ptr<cvx::cl::ContextList> other = cvx::cl::createContexts(0, false, false, false);
    other->front()->create();
    OClEnvironment::create(*other, run);
    EXPECT_EQ(&environment().context(), &context()) << "a second create keeps the first environment";

    OClQueue* one = environment().addQueue(true);
    EXPECT_EQ(environment().queueCount(), 2);
    EXPECT_EQ(environment().queue(1), one);
    EXPECT_TRUE(one->profiling());
    EXPECT_FALSE(queue0().profiling());
    EXPECT_EQ(environment().queue(-1), nullptr);
    EXPECT_EQ(environment().queue(2), nullptr);

    environment().addProgram(
        std::make_unique<cvx::cl::Program>(context(), "", std::vector<std::string>{kernels}));
    OClEnvironment::destroy();
    EXPECT_EQ(OClEnvironment::instance(), nullptr);
    OClEnvironment::destroy(); // nothing left: does nothing

    OClEnvironment::create(*other, run);
    EXPECT_EQ(&environment().context(), other->front().get()) << "made again on the new list";
    EXPECT_EQ(environment().queueCount(), 0);
    OClEnvironment::destroy();
    OClEnvironment::create(sharedContexts(), run);
    environment().addQueue(false);
}

} // namespace
