#pragma once

// A device held behind a user event, for the tests of what a queue does while the device does not
// get on: a gate item the queue enqueues first, launches that count their enqueues on the host, and
// a worker thread that runs the flush.

#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "tests/cl_morlund/WorkQueue.h"
#include "tests/support/ClTestSupport.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace helddevice
{

// Adds 1 to the counter for every work-item.
inline const char* const countKernel = R"(
__kernel void count(__global int* counter)
{
    atomic_inc(counter);
}
)";

using ::eventually;

// Holds every later command of its queue until the gate opens.
struct GateItem : QueueItem
{
    GateItem(OClQueue& queue, cl_event gate) : queue(&queue), gate(gate) {}
    void execute() override { CVX_CL_CHECK(clEnqueueMarkerWithWaitList(queue->handle(), 1, &gate, nullptr)); }
    OClQueue* queue;
    cl_event gate;
};

// A launch over that many work-items that counts, on the host, how many times it was enqueued.
struct CountedLaunch : OClKernel
{
    CountedLaunch(OClQueue& queue, cvx::cl::Kernel* kernel, std::atomic<int>& enqueued, size_t items = 1)
        : OClKernel(queue, kernel, false, WorkRange(items, 1), WorkRange()), enqueued(&enqueued)
    {
    }
    void execute() override
    {
        OClKernel::execute();
        ++*enqueued;
    }
    std::atomic<int>* enqueued;
};

// The queue has launched the counting kernel over that many work-items before: the runtime has
// compiled that shape, and its launches go out as the windows allow.
inline void knowShape(OClQueue& queue, cvx::cl::Kernel& count, size_t items = 1)
{
    std::atomic<int> unused{0};
    queue.launchedShapes.insert(CountedLaunch(queue, &count, unused, items).shape());
}

// Puts a gate first on the queue; work started here runs on a thread of its own. Going, it opens
// the gate, waits for the thread and then for the device.
class HeldDevice
{
public:
    HeldDevice(cvx::cl::Context& context, OClQueue& queue) : queue_(&queue)
    {
        cl_int status = CL_SUCCESS;
        gate_ = clCreateUserEvent(context.handle(), &status);
        EXPECT_EQ(status, CL_SUCCESS);
        queue.items.push_back(std::make_unique<GateItem>(queue, gate_));
    }
    ~HeldDevice()
    {
        release();
        clReleaseEvent(gate_);
    }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    void start(std::function<void()> work)
    {
        worker_ = std::thread(
            [this, work]
            {
                work();
                returned = true;
            });
    }
    void release()
    {
        if (!opened_)
            clSetUserEventStatus(gate_, CL_COMPLETE);
        opened_ = true;
        if (worker_.joinable())
            worker_.join();
        EXPECT_EQ(clFinish(queue_->handle()), CL_SUCCESS);
    }

    std::atomic<bool> returned{false};

private:
    OClQueue* queue_;
    cl_event gate_ = nullptr;
    bool opened_ = false;
    std::thread worker_;
};

} // namespace helddevice
