/*
 * Sends recorded kernel launches and transfers to an OpenCL command queue in windows bounded by
 * predicted device time. A flush passes each item through enqueue into the open window;
 * closeWindow ends that window with a marker, and awaitOldest retires the oldest closed one,
 * storing its measured times in secondsPerUnit, from which later windows are sized. An OpenCL
 * error met by a flush or drain is kept in flushError, so callers flush, drain, ask throwIfFailed
 * and then clear. Windows hold references to their commands' events until they are retired or the
 * queue settles.
 */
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
#include <mutex>
#include <stdexcept>

namespace
{
cvx::cl::NDRange ndRange(const WorkRange& range)
{
    cvx::cl::NDRange converted;
    converted.dimensions = static_cast<int>(range.dimensions);
    // The second bound keeps the index inside the three sizes whatever dimensions says.
    for (uint32_t d = 0; d < range.dimensions && d < 3; ++d)
        converted.sizes[d] = range.sizes[d];
    return converted;
}
} // namespace

OClQueueItem::~OClQueueItem()
{
    if (event)
        clReleaseEvent(event);
}

cl_event* OClQueueItem::eventSlot()
{
    if (event)
        clReleaseEvent(event);
    // Null before the enqueue fills the slot, so a failed enqueue does not leave a released event
    // for the destructor to release again.
    event = nullptr;
    return &event;
}

bool Queue::cancelled() const
{
    return run && run->cancelled();
}

OClQueue::OClQueue(cvx::cl::Context& context, bool profiling, QXE::RunContext& run)
    : queue_(std::make_unique<cvx::cl::CommandQueue>(context, context.device(0), CL_QUEUE_PROFILING_ENABLE)),
      profiling_(profiling), charge_(&run.budget())
{
    this->run = &run;
}

OClQueue::~OClQueue()
{
    // Settling needs the command queue's handle, so it comes before the reset. It also empties the
    // windows, so the clear after it deletes the items instead of setting them aside.
    settle();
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
// which may come after a cancelled wait stopped.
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
    // Deletes only the callback's share of the state; a waiter still holding its own share can go
    // on reading it.
    delete held;
}

bool hasCompleted(cl_event event)
{
    cl_int status = CL_QUEUED;
    CVX_CL_CHECK(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr));
    // CL_COMPLETE is 0 and error statuses are negative, so a failed command counts as completed
    // and nobody waits for it forever.
    return status <= CL_COMPLETE;
}

// Device seconds from the command's start to its end; negative when the runtime has no times for it
// (a command that failed).
double profiledSeconds(cl_event event)
{
    cl_ulong start = 0;
    cl_ulong end = 0;
    if (clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr) !=
            CL_SUCCESS ||
        clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr) != CL_SUCCESS ||
        end < start)
        return -1;
    // Profiling counters are in nanoseconds: a difference of 2,500,000 gives 0.0025 seconds. The
    // end < start test above keeps the unsigned subtraction from wrapping.
    return static_cast<double>(end - start) * 1e-9;
}

const OClQueueItem* commandOf(const QueueItem& item)
{
    return dynamic_cast<const OClQueueItem*>(&item);
}

// The kinds of transfer the queue learns apart.
const char bufferWrites = 0;
// Only the addresses of these constants matter: they serve as keys in secondsPerUnit, next to the
// kernel pointers. Their values are not read.
const char imageWrites = 0;
const char imageReads = 0;
} // namespace

// Waits on a condition variable that the runtime's callback signals. A cancel does not signal it,
// so the loop wakes every 20 ms to look for one.
bool OClQueue::waitForMarker(cl_event marker)
{
    if (hasCompleted(marker))
        return true;
    auto done = std::make_shared<MarkerDone>();
    // The callback gets a heap-held share of its own, since it may run after this function has
    // returned on a cancel. Once registered, the callback deletes it.
    auto* held = new std::shared_ptr<MarkerDone>(done);
    const cl_int status = clSetEventCallback(marker, CL_COMPLETE, markerCompleted, held);
    if (status != CL_SUCCESS)
    {
        // A registration that failed never calls back, so the share is deleted here, before the
        // check can leave the function.
        delete held;
        CVX_CL_CHECK(status);
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    waiting_ = true;
    while (!done->done && !cancelled())
        done->changed.wait_for(lock, std::chrono::milliseconds(20));
    waiting_ = false;
    return done->done;
}

double OClQueue::predictedSeconds(const QueueItem& item) const
{
    const OClQueueItem* command = commandOf(item);
    if (!command)
        return 0;
    const OClQueueItem::Work work = command->work();
    if (!work.kind)
        return 0;
    const auto known = secondsPerUnit.find(work.kind);
    // If the last launch of a kernel ran 1,000,000 work-items in 0.1 seconds, the stored rate is
    // 1e-7, and a launch of 500,000 is predicted to take 0.05 seconds.
    return known == secondsPerUnit.end() ? windowSeconds : known->second * work.amount;
}

// Must be asked before enqueue, which adds the shape to launchedShapes and would turn the answer
// to false.
bool OClQueue::compilesFirst(const QueueItem& item) const
{
    const auto* launch = dynamic_cast<const OClKernel*>(&item);
    return launch && launchedShapes.count(launch->shape()) == 0;
}

void OClQueue::enqueue(QueueItem& item)
{
    // Runs first, so a launch whose enqueue throws is not remembered as a launched shape.
    item.execute();
    if (const auto* launch = dynamic_cast<const OClKernel*>(&item))
        launchedShapes.insert(launch->shape());
    auto* command = dynamic_cast<OClQueueItem*>(&item);
    if (!command || !command->event)
        return;
    // The window takes the command's reference; an item that keeps its event gets one of its own.
    open_.commands.emplace_back(command->event, command->work());
    if (command->wantEvent)
        clRetainEvent(command->event);
    else
        command->event = nullptr;
}

bool OClQueue::closeWindow()
{
    CVX_CL_CHECK(clEnqueueMarkerWithWaitList(handle(), 0, nullptr, &open_.marker));
    closed_.push_back(std::move(open_));
    // Moving a window empties its command list but leaves count, seconds and marker as they were,
    // so the open window is reset explicitly.
    open_ = Window();
    // Without a flush the runtime may hold the commands back, and the marker's callback would not
    // be sure to come.
    CVX_CL_CHECK(clFlush(handle()));
    // Closing a third window waits here for the first, which leaves two out.
    while (closed_.size() > 2)
        if (!awaitOldest())
            return false;
    return true;
}

bool OClQueue::awaitAll()
{
    if (open_.count > 0 && !closeWindow())
        return false;
    while (!closed_.empty())
        if (!awaitOldest())
            return false;
    return true;
}

bool OClQueue::awaitOldest()
{
    Window& oldest = closed_.front();
    // On a cancel the window stays in closed_ with its event references, for settle to release
    // later.
    if (!waitForMarker(oldest.marker))
        return false;
    for (const auto& [event, work] : oldest.commands)
    {
        const double seconds = profiledSeconds(event);
        // Skips commands without a kind or without times, and an amount of 0, which would divide
        // by zero. A new measurement replaces the older one rather than being averaged with it.
        if (work.kind && work.amount > 0 && seconds >= 0)
            secondsPerUnit[work.kind] = seconds / work.amount;
        clReleaseEvent(event);
    }
    clReleaseEvent(oldest.marker);
    closed_.pop_front();
    return true;
}

void OClQueue::flush()
{
    try
    {
        for (auto& item : items)
        {
            if (cancelled())
                break;
            // A launch the runtime compiles first goes out alone, once all before it has run.
            const bool compiles = compilesFirst(*item);
            if (compiles && !awaitAll())
                break;
            // A window ends before the command that would take it past its time; a command
            // longer than that has a window of its own.
            const double seconds = predictedSeconds(*item);
            // With a limit of 0.25 and items predicted at 0.1 each, two items make 0.2; the third
            // would make 0.3, so the window closes first. The count test lets an overlong item
            // into an empty window.
            if (open_.count > 0 && open_.seconds + seconds > windowSeconds && !closeWindow())
                break;
            enqueue(*item);
            open_.seconds += seconds;
            // Closing at once after a compiling launch keeps later items out of its window.
            if ((++open_.count >= inFlightLimit || compiles) && !closeWindow())
                break;
        }
        // The last window is rarely full, but it needs its marker too, or the drain would have
        // nothing to wait for.
        if (open_.count > 0 && !cancelled())
            closeWindow();
        CVX_CL_CHECK(clFlush(handle()));
    }
    catch (const cvx::cl::Exception& e)
    {
        run->log().write(e.what());
        // Keeps the first error only, since later ones are often its consequences; those still
        // reach the log.
        if (flushError.empty())
            flushError = e.what();
    }
}

bool OClQueue::drain()
{
    try
    {
        // A cancelled flush may have left items unexecuted: nothing is complete then.
        return !cancelled() && awaitAll();
    }
    catch (const cvx::cl::Exception& e)
    {
        run->log().write(e.what());
        if (flushError.empty())
            flushError = e.what();
        return false;
    }
}

void OClQueue::settle()
{
    if (open_.count > 0 || !closed_.empty())
        cvx::cl::logReleaseError(clFinish(handle()), __FILE__, __LINE__);
    // Events and set-aside items go only after clFinish: such an item may own the copied pixels
    // that a queued write still reads.
    releaseWindows();
    unsettled_.clear();
}

void OClQueue::releaseWindows()
{
    // The open window joins the closed ones so that one loop releases both. It may have no marker
    // yet, hence the null test below.
    closed_.push_back(std::move(open_));
    open_ = Window();
    for (const Window& window : closed_)
    {
        for (const auto& command : window.commands)
            clReleaseEvent(command.first);
        if (window.marker)
            clReleaseEvent(window.marker);
    }
    closed_.clear();
}

// Measured rates, launched shapes and flushError outlast a clear, so the next pass starts with
// what this one learned.
void OClQueue::clear()
{
    if (open_.count > 0 || !closed_.empty())
        for (auto& item : items)
            unsettled_.push_back(std::move(item));
    items.clear();
    charge_.releaseAll();
}

// The queue never resets flushError itself, so after one failure later calls throw as well.
void OClQueue::throwIfFailed() const
{
    if (!flushError.empty())
        throw std::runtime_error(flushError);
}

OClKernel::OClKernel(OClQueue& queue, cvx::cl::Kernel* kernel, bool wantEvent, const WorkRange& global,
                     const WorkRange& local)
    : OClQueueItem(wantEvent), queue(&queue), kernel(kernel), global(global), local(local)
{
}

// Arguments are positional: the order of the arg calls is the order in which execute hands them to
// the kernel. Charging comes first, so the list does not grow when the budget refuses.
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
    // The setter's error is looked at once, after all arguments and before the launch, so a kernel
    // with a bad argument is not enqueued.
    CVX_CL_CHECK(setter.error());
    CVX_CL_CHECK(queue->commands().enqueueNDRange(*kernel, ndRange(global), ndRange(local), eventSlot()));
}

// A 640 by 480 launch without a local range gives 2, {640, 480, 0}, 0, {0, 0, 0} beside the
// kernel. Another global size makes a new shape even though the local range is unchanged.
LaunchShape OClKernel::shape() const
{
    return {kernel,
            global.dimensions,
            {global.sizes[0], global.sizes[1], global.sizes[2]},
            local.dimensions,
            {local.sizes[0], local.sizes[1], local.sizes[2]}};
}

// A 640 by 480 launch counts 307,200 work-items.
OClQueueItem::Work OClKernel::work() const
{
    double items = 1;
    for (uint32_t d = 0; d < global.dimensions; ++d)
        items *= static_cast<double>(global.sizes[d]);
    return {kernel, items};
}

OClWriteBuffer::OClWriteBuffer(OClQueue& queue, cvx::cl::Buffer* buffer, const void* host, bool wantEvent)
    : OClQueueItem(wantEvent), queue(&queue), buffer(buffer), size(buffer->size()), host(host)
{
}

void OClWriteBuffer::execute()
{
    // The write does not block, so the host bytes are read some time after this returns.
    CVX_CL_CHECK(clEnqueueWriteBuffer(queue->handle(), buffer->handle(), CL_FALSE, offset, size, host, 0,
                                      nullptr, eventSlot()));
}

OClQueueItem::Work OClWriteBuffer::work() const
{
    return {&bufferWrites, static_cast<double>(size)};
}

OClQueueItem::Work OClImage2D::transfer(const void* direction) const
{
    // Four bytes a pixel: a 1920 by 1080 image counts 8,294,400.
    return {direction, 4.0 * static_cast<double>(image->width()) * static_cast<double>(image->height())};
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
        // From here the item reads its own copy, so the caller's pixels may change or go.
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

OClQueueItem::Work OClWriteImage2D::work() const
{
    return transfer(&imageWrites);
}

OClReadImage2D::OClReadImage2D(OClQueue& queue, cvx::cl::Image2D* image, void* destination, bool wantEvent)
    : OClImage2D(queue, image, wantEvent), destination(destination)
{
}

void OClReadImage2D::execute()
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width(), image->height(), 1};
    // A row pitch of 0 means tightly packed rows, so the destination needs 4 * width * height
    // bytes.
    CVX_CL_CHECK(clEnqueueReadImage(queue->handle(), image->handle(), CL_FALSE, origin, region, 0, 0,
                                    destination, 0, nullptr, eventSlot()));
}

OClQueueItem::Work OClReadImage2D::work() const
{
    return transfer(&imageReads);
}

// Call it after the drain, when the times exist, and before the clear, which deletes the items.
// Both items need wantEvent, since enqueue takes the event away from the others.
uint64_t profiledDuration(const OClQueueItem& first, const OClQueueItem& last)
{
    cl_ulong start = 0;
    cl_ulong end = 0;
    CVX_CL_CHECK(
        clGetEventProfilingInfo(first.event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr));
    CVX_CL_CHECK(clGetEventProfilingInfo(last.event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr));
    return end - start;
}
