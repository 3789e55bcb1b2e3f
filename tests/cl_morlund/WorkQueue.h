#pragma once

#include "engine/files/MemoryBudget.h"
#include "tests/cl_morlund/Variant.h"

#include <CL/cl.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// One piece of recorded device work, executed later by its queue.
class QueueItem
{
public:
    virtual ~QueueItem() = default;
    virtual void execute() = 0;
};

class OClQueue;

// An item enqueued on an OpenCL queue; keeps the command's event when asked to.
class OClQueueItem : public QueueItem
{
public:
    ~OClQueueItem() override;
    cl_event* eventSlot();

    bool wantEvent = false;
    cl_event event = nullptr;

protected:
    explicit OClQueueItem(bool wantEvent) : wantEvent(wantEvent) {}
};

// Items in recording order; executing enqueues them all in that order, or stops before the next
// item once the run is cancelled.
class Queue
{
public:
    void execute();
    // Whether the run the queue serves is cancelled; never for a queue of no run.
    bool cancelled() const;

    std::vector<std::unique_ptr<QueueItem>> items;
    QXE::RunContext* run = nullptr;
};

// A work queue on one OpenCL command queue. Nodes record items during the graph walk; the
// application flushes, finishes and clears every queue after each pass.
class OClQueue : public Queue
{
public:
    // A queue of the run: it hears the run's cancel and charges its budget.
    OClQueue(cvx::cl::Context& context, bool profiling, QXE::RunContext& run);
    // Waits for the device, releases the command queue, then deletes the items.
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
    // items, is printed on standard output and is kept in flushError; flush itself never throws.
    // At most about twice inFlightLimit commands are left unfinished on the device: past that the
    // flush waits for the oldest of them, and stops waiting and enqueueing once cancelled.
    void flush();
    // clFinish; throws cvx::cl::Exception when it fails.
    cl_int finish();
    // Deletes every item, releasing what they were charged.
    void clear();
    // Charges bytes of the recorded work to the budget until the queue is cleared.
    void charge(unsigned long long bytes, const char* what) { charge_.add(bytes, what); }

    cl_command_queue handle() const;
    bool profiling() const { return profiling_; }

    // The first error a flush met, empty while none did.
    std::string flushError;
    // The runtime keeps a record of the better part of a kilobyte for every unfinished command, and
    // a cancelled run still waits for every command it enqueued: without a bound a pass of a
    // million launches on a slow device holds a gigabyte, and 8,192 launches on large images kept
    // a cancelled run going for two minutes.
    size_t inFlightLimit = 64;

private:
    // Returns once the marker's command completed or the run is cancelled.
    void waitForMarker(cl_event marker);

    std::unique_ptr<cvx::cl::CommandQueue> queue_;
    bool profiling_;
    // What the recorded work holds of the run's budget.
    QXE::MemoryCharge charge_;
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
    void execute() override;

    OClQueue* queue;
    cvx::cl::Kernel* kernel;
    WorkRange global;
    WorkRange local;
    std::vector<Variant> arguments;
};

// A write of a whole buffer from host bytes the caller keeps alive until the queue is finished.
class OClWriteBuffer : public OClQueueItem
{
public:
    OClWriteBuffer(OClQueue& queue, cvx::cl::Buffer* buffer, const void* host, bool wantEvent);
    void execute() override;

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
    OClQueue* queue;
    cvx::cl::Image2D* image;
};

// With copy set, the pixels are copied when recorded, so later changes of the source do not count.
class OClWriteImage2D : public OClImage2D
{
public:
    OClWriteImage2D(OClQueue& queue, cvx::cl::Image2D* image, const void* host, bool copy, bool wantEvent);
    void execute() override;

    bool ownsHost;
    const void* host;

private:
    std::vector<unsigned char> copy_;
};

class OClReadImage2D : public OClImage2D
{
public:
    OClReadImage2D(OClQueue& queue, cvx::cl::Image2D* image, void* destination, bool wantEvent);
    void execute() override;

    void* destination;
};

// Device nanoseconds from the start of first's command to the end of last's. Both must have run
// with an event on a profiling queue.
uint64_t profiledDuration(const OClQueueItem& first, const OClQueueItem& last);
