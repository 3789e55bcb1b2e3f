#include "cvx/cl/CommandQueue.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

namespace cvx::cl
{

namespace
{

void logQueueInfo(const std::string& text)
{
    zu::log::dispatch(zu::log::INFO, text);
}

CompileShape compileShape(const NDRange& global, const NDRange& local)
{
    const NDRange& deciding = local.dimensions > 0 ? local : global;
    CompileShape shape;
    shape.dimensions = deciding.dimensions;
    shape.local = local.dimensions > 0;
    for (int d = 0; d < deciding.dimensions && d < 3; ++d)
        shape.sizes[d] = deciding.sizes[d];
    return shape;
}

unsigned long long profilingTime(cl_event event, cl_profiling_info parameter)
{
    // A missing time never fails the report.
    cl_ulong time = 0;
    clGetEventProfilingInfo(event, parameter, sizeof(time), &time, nullptr);
    return time;
}

} // namespace

CommandQueue::CommandQueue(Context& context, cl_device_id device, cl_command_queue_properties properties)
    : context_(&context)
{
    cl_int status = CL_SUCCESS;
    handle_ = clCreateCommandQueue(context.handle(), device, properties, &status);
    CVX_CL_CHECK(status);
}

CommandQueue::~CommandQueue()
{
    if (handle_)
    {
        logReleaseError(clFinish(handle_), __FILE__, __LINE__);
        logReleaseError(clReleaseCommandQueue(handle_), __FILE__, __LINE__);
    }
    releaseEvents();
}

cl_int CommandQueue::enqueueNDRange(const Kernel& kernel, const NDRange& global, const NDRange& local,
                                    cl_event* event)
{
    const CompileShape shape = compileShape(global, local);
    int compileStep = 0;
    if (!kernel.launchedIn(shape))
    {
        compileStep = prepareKernelCompile(*context_, kernel.name());
        kernel.rememberLaunch(shape);
    }
    const size_t* globalSizes = global.dimensions > 0 ? global.sizes : nullptr;
    const size_t* localSizes = local.dimensions > 0 ? local.sizes : nullptr;
    const cl_uint dimensions = static_cast<cl_uint>(global.dimensions);
    ProfiledEvent profiled;
    // A compile step ends by the launch's event: the launch gets one of its own when nobody asked.
    cl_event own = nullptr;
    cl_event* launched = event ? event : profiling ? &profiled.event : compileStep ? &own : nullptr;
    const cl_int status = clEnqueueNDRangeKernel(handle_, kernel.handle(), dimensions, nullptr, globalSizes,
                                                 localSizes, 0, nullptr, launched);
    kernelCompileLaunched(*context_, compileStep, status == CL_SUCCESS && launched ? *launched : nullptr);
    if (own)
        clReleaseEvent(own);
    // A launch that failed has no event to time.
    if (launched == &profiled.event && status == CL_SUCCESS)
    {
        profiled.valid = true;
        profiled.name = kernel.name();
        events_.push_back(profiled);
    }
    return status;
}

cl_int CommandQueue::enqueueNDRange(const Kernel& kernel, const NDRange& global)
{
    return enqueueNDRange(kernel, global, NDRange());
}

cl_int CommandQueue::readBuffer(const Buffer& buffer, void* host)
{
    return readBufferRange(buffer, true, 0, buffer.size(), host);
}

cl_int CommandQueue::writeBuffer(const Buffer& buffer, const void* host)
{
    return writeBufferRange(buffer, true, 0, buffer.size(), host);
}

cl_int CommandQueue::readBufferRange(const Buffer& buffer, bool blocking, size_t offset, size_t size,
                                     void* host)
{
    return clEnqueueReadBuffer(handle_, buffer.handle(), blocking ? CL_TRUE : CL_FALSE, offset, size, host, 0,
                               nullptr, nullptr);
}

cl_int CommandQueue::writeBufferRange(const Buffer& buffer, bool blocking, size_t offset, size_t size,
                                      const void* host)
{
    return clEnqueueWriteBuffer(handle_, buffer.handle(), blocking ? CL_TRUE : CL_FALSE, offset, size, host,
                                0, nullptr, nullptr);
}

cl_int CommandQueue::copyBuffer(const Buffer& source, const Buffer& destination)
{
    return clEnqueueCopyBuffer(handle_, source.handle(), destination.handle(), 0, 0, source.size(), 0,
                               nullptr, nullptr);
}

cl_int CommandQueue::readImage(const Image2D& image, bool blocking, void* host)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image.width(), image.height(), 1};
    return clEnqueueReadImage(handle_, image.handle(), blocking ? CL_TRUE : CL_FALSE, origin, region, 0, 0,
                              host, 0, nullptr, nullptr);
}

cl_int CommandQueue::readImage(const Image2D& image, void* host)
{
    return readImage(image, true, host);
}

cl_int CommandQueue::finish()
{
    const cl_int status = clFinish(handle_);
    if (!profiling)
        return status;
    reportProfile();
    ++finishCount_;
    return status;
}

void CommandQueue::reportProfile()
{
    logQueueInfo(zu::format("clFinish: %s", finishCount_));
    unsigned long long total = 0;
    for (ProfiledEvent& profiled : events_)
    {
        logQueueInfo(zu::format("name: %s", profiled.name));
        if (!profiled.valid)
            continue;
        profiled.queued = profilingTime(profiled.event, CL_PROFILING_COMMAND_QUEUED);
        profiled.submit = profilingTime(profiled.event, CL_PROFILING_COMMAND_SUBMIT);
        profiled.start = profilingTime(profiled.event, CL_PROFILING_COMMAND_START);
        profiled.end = profilingTime(profiled.event, CL_PROFILING_COMMAND_END);
        clReleaseEvent(profiled.event);
        const unsigned long long calcTime = profiled.end - profiled.start;
        total += calcTime;
        logQueueInfo(zu::format("QUEUED: %s", static_cast<unsigned long long>(profiled.queued)));
        logQueueInfo(zu::format("SUBMIT: %s", static_cast<unsigned long long>(profiled.submit)));
        logQueueInfo(zu::format("START: %s", static_cast<unsigned long long>(profiled.start)));
        logQueueInfo(zu::format("END: %s", static_cast<unsigned long long>(profiled.end)));
        logQueueInfo(zu::format("CALCTIME: %s", calcTime));
    }
    logQueueInfo(zu::format("clFinishTime: %s", total));
    // Every event was released above.
    events_.clear();
}

void CommandQueue::releaseEvents()
{
    for (ProfiledEvent& profiled : events_)
        if (profiled.event)
            logReleaseError(clReleaseEvent(profiled.event), __FILE__, __LINE__);
    events_.clear();
}

} // namespace cvx::cl
