#pragma once

#include <CL/cl.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cvx::cl
{

class Buffer;
class Context;
class Image2D;
class Kernel;

// A work size of 1 to 3 dimensions; 0 dimensions stands for no range (as a local size: the runtime
// chooses the work-group size).
struct NDRange
{
    NDRange() = default;
    explicit NDRange(size_t x) : sizes{x, 1, 1}, dimensions(1) {}
    NDRange(size_t x, size_t y) : sizes{x, y, 1}, dimensions(2) {}
    NDRange(size_t x, size_t y, size_t z) : sizes{x, y, z}, dimensions(3) {}

    size_t sizes[3] = {0, 0, 0};
    int dimensions = 0;
};

// One profiled kernel launch, reported and released by the next finish().
struct ProfiledEvent
{
    cl_event event = nullptr;
    uint64_t queued = 0;
    uint64_t submit = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    bool valid = false;
    std::string name;
};

// An in-order queue on one device. Operations return the OpenCL status unchanged; callers pass it to
// checkError with their own source position.
class CommandQueue
{
public:
    // clCreateCommandQueue; throws cvx::cl::Exception when it fails. Profiling times exist only when
    // properties include CL_QUEUE_PROFILING_ENABLE.
    CommandQueue(Context& context, cl_device_id device, cl_command_queue_properties properties = 0);
    // Waits for the queued work, then releases; failures are logged, never thrown.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // The one way a kernel is launched (the build refuses another). The kernel's first launch in a
    // shape it has not run in (CompileShape) goes through prepareKernelCompile first: the run counts
    // the compile as a step of its preparation until the runtime runs the launch (its compile done),
    // and a kernel cache folder without room for it fails
    // the launch (std::runtime_error naming the folder, why and what to do), where the runtime would
    // end the process on a full disk. A shape launched before costs a look among the kernel's few.
    // event: where the launch's event goes; null for none (a profiling queue then keeps its own).
    cl_int enqueueNDRange(const Kernel& kernel, const NDRange& global, const NDRange& local,
                          cl_event* event = nullptr);
    cl_int enqueueNDRange(const Kernel& kernel, const NDRange& global);

    // Blocking transfers of the whole buffer from offset 0.
    cl_int readBuffer(const Buffer& buffer, void* host);
    cl_int writeBuffer(const Buffer& buffer, const void* host);
    cl_int readBufferRange(const Buffer& buffer, bool blocking, size_t offset, size_t size, void* host);
    cl_int writeBufferRange(const Buffer& buffer, bool blocking, size_t offset, size_t size,
                            const void* host);
    // Non-blocking copy of the source's whole size.
    cl_int copyBuffer(const Buffer& source, const Buffer& destination);
    // The whole image: origin (0, 0, 0), region (width, height, 1).
    cl_int readImage(const Image2D& image, bool blocking, void* host);
    cl_int readImage(const Image2D& image, void* host);

    // clFinish; with profiling on, logs the timing report of the launches since the last finish.
    cl_int finish();

    cl_command_queue handle() const { return handle_; }
    Context& context() const { return *context_; }
    int finishCount() const { return finishCount_; }
    const std::vector<ProfiledEvent>& events() const { return events_; }

    // Set only by the queue's owner.
    bool profiling = false;

private:
    void reportProfile();
    void releaseEvents();

    cl_command_queue handle_ = nullptr;
    Context* context_;
    int finishCount_ = 0;
    std::vector<ProfiledEvent> events_;
};

} // namespace cvx::cl
