#include "tests/cl_morlund/WorkQueue.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Kernel.h"
#include "engine/files/RunContext.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace
{
const size_t* sizesOrNull(const WorkRange& range)
{
    return range.dimensions == 0 ? nullptr : range.sizes;
}
} // namespace

OClQueueItem::~OClQueueItem()
{
    if (event)
        clReleaseEvent(event);
}

cl_event* OClQueueItem::eventSlot()
{
    if (!wantEvent)
        return nullptr;
    // An item run a second time keeps the newer event only.
    if (event)
        clReleaseEvent(event);
    event = nullptr;
    return &event;
}

bool Queue::cancelled() const
{
    return run && run->cancelled();
}

void Queue::execute()
{
    for (auto& item : items)
    {
        if (cancelled())
            return;
        item->execute();
    }
}

OClQueue::OClQueue(cvx::cl::Context& context, bool profiling, QXE::RunContext& run)
    : queue_(std::make_unique<cvx::cl::CommandQueue>(context, context.device(0),
                                                     profiling ? CL_QUEUE_PROFILING_ENABLE : 0)),
      profiling_(profiling), charge_(&run.budget())
{
    this->run = &run;
}

OClQueue::~OClQueue()
{
    queue_.reset();
    clear();
}

cl_command_queue OClQueue::handle() const
{
    return queue_->handle();
}

namespace
{
// Set by the runtime's callback when a marker completes (or fails); shared with that callback,
// which may come after a cancelled flush stopped waiting.
struct MarkerDone
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

void CL_CALLBACK markerCompleted(cl_event, cl_int, void* data)
{
    auto* held = static_cast<std::shared_ptr<MarkerDone>*>(data);
    {
        const std::lock_guard<std::mutex> lock((*held)->mutex);
        (*held)->done = true;
    }
    (*held)->changed.notify_all();
    delete held;
}
} // namespace

void OClQueue::waitForMarker(cl_event marker)
{
    auto done = std::make_shared<MarkerDone>();
    auto* held = new std::shared_ptr<MarkerDone>(done);
    const cl_int status = clSetEventCallback(marker, CL_COMPLETE, markerCompleted, held);
    if (status != CL_SUCCESS)
    {
        delete held;
        CVX_CL_CHECK(status);
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    while (!done->done && !cancelled())
        done->changed.wait_for(lock, std::chrono::milliseconds(20));
}

void OClQueue::flush()
{
    // A marker after every inFlightLimit commands; with two markers out, the older is waited for,
    // so the device always has a full window queued while the runtime never holds more than two.
    std::deque<cl_event> markers;
    auto releaseMarkers = [&markers]
    {
        for (cl_event marker : markers)
            clReleaseEvent(marker);
        markers.clear();
    };
    try
    {
        size_t sinceMarker = 0;
        for (auto& item : items)
        {
            if (cancelled())
                break;
            item->execute();
            if (++sinceMarker < inFlightLimit)
                continue;
            sinceMarker = 0;
            cl_event marker = nullptr;
            CVX_CL_CHECK(clEnqueueMarkerWithWaitList(handle(), 0, nullptr, &marker));
            markers.push_back(marker);
            CVX_CL_CHECK(clFlush(handle()));
            if (markers.size() > 2)
            {
                waitForMarker(markers.front());
                clReleaseEvent(markers.front());
                markers.pop_front();
            }
        }
        releaseMarkers();
        CVX_CL_CHECK(clFlush(handle()));
    }
    catch (const cvx::cl::Exception& e)
    {
        releaseMarkers();
        run->log().write(e.what());
        if (flushError.empty())
            flushError = e.what();
    }
}

cl_int OClQueue::finish()
{
    const cl_int status = clFinish(handle());
    CVX_CL_CHECK(status);
    return status;
}

void OClQueue::clear()
{
    items.clear();
    charge_.releaseAll();
}

OClKernel::OClKernel(OClQueue& queue, cvx::cl::Kernel* kernel, bool wantEvent, const WorkRange& global,
                     const WorkRange& local)
    : OClQueueItem(wantEvent), queue(&queue), kernel(kernel), global(global), local(local)
{
}

OClKernel& OClKernel::arg(int value)
{
    queue->charge(argumentBytes, "a launch argument");
    arguments.emplace_back(value);
    return *this;
}

OClKernel& OClKernel::arg(float value)
{
    queue->charge(argumentBytes, "a launch argument");
    arguments.emplace_back(value);
    return *this;
}

OClKernel& OClKernel::arg(cvx::cl::Buffer* value)
{
    queue->charge(argumentBytes, "a launch argument");
    arguments.emplace_back(value);
    return *this;
}

OClKernel& OClKernel::arg(cvx::cl::Image2D* value)
{
    queue->charge(argumentBytes, "a launch argument");
    arguments.emplace_back(value);
    return *this;
}

void OClKernel::execute()
{
    cvx::cl::KernelArgs setter(*kernel);
    for (const Variant& argument : arguments)
    {
        if (const int* i = argument.get<int>())
            setter.arg(*i);
        else if (const float* f = argument.get<float>())
            setter.arg(*f);
        else if (cvx::cl::Buffer* const* buffer = argument.get<cvx::cl::Buffer*>())
            setter.arg(static_cast<const cvx::cl::MemObject*>(*buffer));
        else if (cvx::cl::Image2D* const* image = argument.get<cvx::cl::Image2D*>())
            setter.arg(static_cast<const cvx::cl::MemObject*>(*image));
    }
    CVX_CL_CHECK(setter.error());
    CVX_CL_CHECK(clEnqueueNDRangeKernel(queue->handle(), kernel->handle(), global.dimensions, nullptr,
                                        sizesOrNull(global), sizesOrNull(local), 0, nullptr, eventSlot()));
}

OClWriteBuffer::OClWriteBuffer(OClQueue& queue, cvx::cl::Buffer* buffer, const void* host, bool wantEvent)
    : OClQueueItem(wantEvent), queue(&queue), buffer(buffer), size(buffer->size()), host(host)
{
}

void OClWriteBuffer::execute()
{
    CVX_CL_CHECK(clEnqueueWriteBuffer(queue->handle(), buffer->handle(), CL_FALSE, offset, size, host, 0,
                                      nullptr, eventSlot()));
}

OClWriteImage2D::OClWriteImage2D(OClQueue& queue, cvx::cl::Image2D* image, const void* host, bool copy,
                                 bool wantEvent)
    : OClImage2D(queue, image, wantEvent), ownsHost(copy), host(host)
{
    if (copy)
    {
        queue.charge(QXE::heapBytes(4ull * image->width() * image->height()), "a copy of picture pixels");
        copy_.resize(image->width() * image->height() * 4);
        std::memcpy(copy_.data(), host, copy_.size());
        this->host = copy_.data();
    }
}

void OClWriteImage2D::execute()
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width(), image->height(), 1};
    CVX_CL_CHECK(clEnqueueWriteImage(queue->handle(), image->handle(), CL_FALSE, origin, region,
                                     image->rowPitch(), 0, host, 0, nullptr, eventSlot()));
}

OClReadImage2D::OClReadImage2D(OClQueue& queue, cvx::cl::Image2D* image, void* destination, bool wantEvent)
    : OClImage2D(queue, image, wantEvent), destination(destination)
{
}

void OClReadImage2D::execute()
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width(), image->height(), 1};
    CVX_CL_CHECK(clEnqueueReadImage(queue->handle(), image->handle(), CL_FALSE, origin, region, 0, 0,
                                    destination, 0, nullptr, eventSlot()));
}

uint64_t profiledDuration(const OClQueueItem& first, const OClQueueItem& last)
{
    cl_ulong start = 0;
    cl_ulong end = 0;
    const cl_int status =
        clGetEventProfilingInfo(first.event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr) |
        clGetEventProfilingInfo(last.event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr);
    CVX_CL_CHECK(status);
    return end - start;
}
