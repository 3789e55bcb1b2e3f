#pragma once

#include "engine/files/MemoryBudget.h"
#include "tests/cl_morlund/Variant.h"

#include <CL/cl.h>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace QXE
{
class RunContext;
}

namespace cvx::cl
{
class Buffer;
class CommandQueue;
class Context;
class Image2D;
class Kernel;
} // namespace cvx::cl

// A launch size of up to three dimensions; 0 dimensions is no range (as a local size: the runtime
// chooses).
struct WorkRange
{
    WorkRange() = default;
    WorkRange(size_t x, size_t y) : sizes{x, y, 0}, dimensions(2) {}

    size_t sizes[3] = {0, 0, 0};
    uint32_t dimensions = 0;
};

// What a CPU runtime (PoCL) compiles a kernel anew for: it does so for every new local size, and
// with no local size given it picks one from the global size. A kernel, its global and its local
// range make one shape.
using LaunchShape =
    std::tuple<const cvx::cl::Kernel*, uint32_t, std::array<size_t, 3>, uint32_t, std::array<size_t, 3>>;

// One piece of recorded device work, executed later by its queue.
class QueueItem
{
public:
    virtual ~QueueItem() = default;
    virtual void execute() = 0;
};

class OClQueue;

// An item enqueued on an OpenCL queue. Its command always makes an event: the queue learns from it
// how long the command took, and the item keeps it only when asked to.
class OClQueueItem : public QueueItem
{
public:
    // What a command's device time grows with: what runs (a kernel, a kind of transfer) and how
    // much of it (work-items, bytes). No kind: nothing to learn or predict.
    struct Work
    {
        const void* kind = nullptr;
        double amount = 0;
    };

    ~OClQueueItem() override;
    // Where the command's event goes; a command enqueued a second time replaces the older event.
    cl_event* eventSlot();
    virtual Work work() const = 0;

    bool wantEvent = false;
    cl_event event = nullptr;

protected:
    explicit OClQueueItem(bool wantEvent) : wantEvent(wantEvent) {}
};

// Items in recording order; enqueueing stops before the next item once the run is cancelled.
class Queue
{
public:
    // Whether the run the queue serves is cancelled; never for a queue of no run.
    bool cancelled() const;

    std::vector<std::unique_ptr<QueueItem>> items;
    QXE::RunContext* run = nullptr;
};

// A work queue on one OpenCL command queue. Nodes record items during the graph walk; the
// application flushes, drains and clears every queue after each pass.
//
// A flush keeps about half a second of device work queued, in two windows, and learns from every
// command's own profiled event how long each kind of work takes: slow launches make short windows,
// so whatever is queued when the run is cancelled is over soon. The runtime also keeps the better
// part of a kilobyte for every unfinished command, so a window holds at most inFlightLimit commands.
// A launch of a shape the queue has not launched before makes the runtime compile the kernel first,
// which no profiled time shows and may take a second: such a launch goes out only once everything
// before it has run, in a window of its own, so a cancel waits for at most one compile.
class OClQueue : public Queue
{
public:
    // A queue of the run: it hears the run's cancel and charges its budget. Every command queue is
    // made with profiling on, for the flush to learn from; profiling says the owner also reads its
    // items' profiled times.
    OClQueue(cvx::cl::Context& context, bool profiling, QXE::RunContext& run);
    // Waits for what is still queued (see settle), releases the command queue, then deletes the
    // items.
    ~OClQueue();
    OClQueue(const OClQueue&) = delete;
    OClQueue& operator=(const OClQueue&) = delete;

    // What one recorded item costs besides its own object: its slot in the list, which may have
    // doubled.
    static constexpr unsigned long long slotBytes = 2 * sizeof(std::unique_ptr<QueueItem>);

    // Records an item on this queue, which owns it from then on. Its bytes are charged to the
    // budget first: a graph that records without end stops at the bound.
    template <typename Item, typename... Args> Item& record(Args&&... args)
    {
        charge(QXE::heapBytes(sizeof(Item)) + slotBytes, "a queued launch");
        auto item = std::make_unique<Item>(*this, std::forward<Args>(args)...);
        Item& recorded = *item;
        items.push_back(std::move(item));
        return recorded;
    }

    // Enqueues every item and flushes. The first OpenCL failure skips the rest of this queue's
    // items, is printed on standard output and is kept in flushError; flush throws only when a
    // launch's compile would not fit the kernel cache (cvx::cl::CommandQueue::enqueueNDRange), which
    // ends the run before the launch is enqueued. Once two windows are out the flush waits for the
    // older one; once cancelled it stops waiting and enqueues nothing more.
    void flush();
    // Waits until every command enqueued so far has completed: true then. False once the run is
    // cancelled, at once: the items may not all have run, and what is queued is left to the device
    // until the queue settles. False too when the wait failed, which flushError then says: the
    // caller tells a failure from a cancel by it.
    bool drain();
    // Waits for whatever a cancelled drain left queued, at most two windows: the host bytes its
    // transfers read or write, and the completion callbacks this module gave the runtime, must
    // outlive those commands. The only wait of a cancelled run, bounded by the windows. Memory
    // objects, kernels and the queue need no wait: the runtime keeps each alive after its release
    // until the commands that use it have run (OpenCL's release rules; PoCL holds a reference for
    // every command that uses one).
    void settle();
    // Deletes every item, releasing what they were charged; items whose commands may still run
    // are kept until the queue settles.
    void clear();
    // Throws flushError as a std::runtime_error when a flush or drain met one: work that failed
    // never ran, and what it should have done is no result.
    void throwIfFailed() const;
    // Charges bytes of the recorded work to the budget until the queue is cleared.
    void charge(unsigned long long bytes, const char* what) { charge_.add(bytes, what); }

    cl_command_queue handle() const;
    // The command queue every kernel of this queue is launched through.
    cvx::cl::CommandQueue& commands() const { return *queue_; }
    bool profiling() const { return profiling_; }
    // True while a flush or drain waits for the device to complete a window.
    bool waitingForDevice() const { return waiting_.load(); }
    // The device seconds the queue expects the item's command to take: its kind's last measured
    // time per unit times its amount; a kind not measured yet fills a window by itself, and an
    // item without a kind counts nothing.
    double predictedSeconds(const QueueItem& item) const;

    // The first error a flush met, empty while none did.
    std::string flushError;
    // Predicted device seconds of one window; two windows are out at most.
    double windowSeconds = 0.25;
    // The most commands in one window: at about 800 bytes the runtime keeps per unfinished command,
    // a pass of a million launches on a slow device would otherwise hold a gigabyte outside the budget.
    size_t inFlightLimit = 64;
    // Device seconds per unit of each kind of work, from the last window that ran it.
    std::map<const void*, double> secondsPerUnit;
    // The launch shapes enqueued on this queue, which the runtime has compiled or compiles.
    std::set<LaunchShape> launchedShapes;

private:
    // Commands enqueued after the last window closed, with the events the queue learns from.
    struct Window
    {
        std::vector<std::pair<cl_event, OClQueueItem::Work>> commands;
        size_t count = 0;
        double seconds = 0;
        cl_event marker = nullptr;
    };

    void enqueue(QueueItem& item);
    // Puts a marker behind the open window, then waits for the oldest window while more than two
    // are out; false when a cancel ended the wait.
    bool closeWindow();
    // Closes the open window and waits until every window has run; false when a cancel came first.
    bool awaitAll();
    // Whether the item is a launch of a shape not launched on this queue before.
    bool compilesFirst(const QueueItem& item) const;
    // Waits for the oldest window's marker, learns from its commands and lets it go; false when
    // a cancel came first.
    bool awaitOldest();
    // Returns once the marker's command completed (true) or the run is cancelled (false).
    bool waitForMarker(cl_event marker);
    void releaseWindows();

    std::unique_ptr<cvx::cl::CommandQueue> queue_;
    bool profiling_;
    // What the recorded work holds of the run's budget.
    QXE::MemoryCharge charge_;
    std::atomic<bool> waiting_{false};
    Window open_;
    std::deque<Window> closed_;
    // Items a cancelled drain left with commands that may still run.
    std::vector<std::unique_ptr<QueueItem>> unsettled_;
};

// A kernel launch with its arguments captured by value (memory objects by pointer).
class OClKernel : public OClQueueItem
{
public:
    // One argument: its slot in the list, which may have doubled, and its value object.
    static constexpr unsigned long long argumentBytes =
        2 * sizeof(Variant) + QXE::heapBytes(sizeof(VariantDataFactory<cvx::cl::Image2D*>));

    OClKernel(OClQueue& queue, cvx::cl::Kernel* kernel, bool wantEvent, const WorkRange& global,
              const WorkRange& local);

    OClKernel& arg(int value);
    OClKernel& arg(float value);
    OClKernel& arg(cvx::cl::Buffer* value);
    OClKernel& arg(cvx::cl::Image2D* value);
    void setGlobalRange(const WorkRange& range) { global = range; }
    LaunchShape shape() const;
    void execute() override;
    // The kernel over its work-items.
    Work work() const override;

    OClQueue* queue;
    cvx::cl::Kernel* kernel;
    WorkRange global;
    WorkRange local;
    std::vector<Variant> arguments;
};

// A write of a whole buffer from host bytes the caller keeps alive until the queue has drained or
// settled.
class OClWriteBuffer : public OClQueueItem
{
public:
    OClWriteBuffer(OClQueue& queue, cvx::cl::Buffer* buffer, const void* host, bool wantEvent);
    void execute() override;
    Work work() const override;

    OClQueue* queue;
    cvx::cl::Buffer* buffer;
    size_t size;
    size_t offset = 0;
    const void* host;
};

// A whole 2D RGBA8 image moving between host and device.
class OClImage2D : public OClQueueItem
{
protected:
    OClImage2D(OClQueue& queue, cvx::cl::Image2D* image, bool wantEvent)
        : OClQueueItem(wantEvent), queue(&queue), image(image)
    {
    }

public:
    // Bytes moved, one kind for each direction.
    Work transfer(const void* direction) const;

    OClQueue* queue;
    cvx::cl::Image2D* image;
};

// With copy set, the pixels are copied when recorded, so later changes of the source do not count;
// without, the caller keeps them alive until the queue has drained or settled.
class OClWriteImage2D : public OClImage2D
{
public:
    OClWriteImage2D(OClQueue& queue, cvx::cl::Image2D* image, const void* host, bool copy, bool wantEvent);
    void execute() override;
    Work work() const override;

    bool ownsHost;
    const void* host;

private:
    std::vector<unsigned char> copy_;
};

// Into a destination the caller keeps alive until the queue has drained or settled.
class OClReadImage2D : public OClImage2D
{
public:
    OClReadImage2D(OClQueue& queue, cvx::cl::Image2D* image, void* destination, bool wantEvent);
    void execute() override;
    Work work() const override;

    void* destination;
};

// Device nanoseconds from the start of first's command to the end of last's. Both must have run
// with an event on a profiling queue.
uint64_t profiledDuration(const OClQueueItem& first, const OClQueueItem& last);
