#include "tests/cl_vesk/DiagQueries.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Kernel.h"
#include "zu/Formatter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

DiagQueries::DiagQueries() : hostMemory(elementCount)
{
    for (int i = 0; i < elementCount; ++i)
        hostMemory[i] = expected(i);
}

// The program (and with it the kernel) goes first, then the queue, then the buffers.
DiagQueries::~DiagQueries()
{
    kernel = nullptr;
    program.reset();
    queue.reset();
    source.reset();
    destination.reset();
}

void DiagQueries::init(int contextIndex, const cvx::cl::ContextList& contexts, bool binary)
{
    context = contexts.at(static_cast<size_t>(contextIndex)).get();
    queue = std::make_unique<cvx::cl::CommandQueue>(*context, context->device(0), 0);
    program = cvx::cl::loadProgram(*context, {"src_cl/desktop/diag/copy.cl"}, binary);
    kernel = &program->kernel("copy");
    const size_t bytes = sizeof(float) * elementCount;
    source = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY, bytes);
    destination = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_WRITE_ONLY, bytes);
}

cl_int DiagQueries::run()
{
    for (uint32_t size : sizes)
    {
        cvx::cl::KernelArgs(*kernel).arg(source.get()).arg(destination.get()).arg(elementCount);
        CVX_CL_CHECK(queue->writeBuffer(*source, hostMemory.data()));
        CVX_CL_CHECK(queue->enqueueNDRange(*kernel, cvx::cl::NDRange(size)));
        // The copy comes back into the memory the next size sends.
        CVX_CL_CHECK(queue->readBuffer(*destination, hostMemory.data()));
        checkCopy(size);
    }
    const cl_int status = queue->finish();
    CVX_CL_CHECK(status);
    return status;
}

int DiagQueries::firstMismatch(const std::vector<float>& values)
{
    // The pattern repeats every 1024 elements: whole periods are compared bytewise against one
    // period (a copy must keep every bit), and only a period that differs is searched.
    static const std::array<float, patternPeriod> period = []
    {
        std::array<float, patternPeriod> p;
        for (int i = 0; i < patternPeriod; ++i)
            p[i] = expected(i);
        return p;
    }();
    const int count = static_cast<int>(values.size());
    for (int start = 0; start < count; start += patternPeriod)
    {
        const int length = std::min(count - start, patternPeriod);
        if (std::memcmp(values.data() + start, period.data(), sizeof(float) * length) == 0)
            continue;
        for (int i = 0; i < length; ++i)
            if (std::memcmp(&values[start + i], &period[i], sizeof(float)) != 0)
                return start + i;
    }
    return -1;
}

void DiagQueries::checkCopy(uint32_t workSize) const
{
    const int index = firstMismatch(hostMemory);
    if (index < 0)
        return;
    throw std::runtime_error(
        zu::format("Copy check failed at work size %s: element %s holds %s instead of %s", workSize, index,
                   hostMemory[index], expected(index)));
}
