/*
 * Owns a kernel handle with its work-group limits, and sets kernel arguments by position.
 * KernelArgs keeps its own index and collected status, while the values themselves go into the
 * shared cl_kernel.
 */
#include "cvx/cl/Kernel.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Program.h"

namespace cvx::cl
{

Kernel::Kernel(Program& program, cl_kernel handle, const std::string& name)
    : program_(&program), handle_(handle), name_(name)
{
    const cl_device_id device = program.context().device(0);
    const cl_int workGroupStatus = clGetKernelWorkGroupInfo(
        handle, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(maxWorkGroupSize_), &maxWorkGroupSize_, nullptr);
    const cl_int localMemStatus = clGetKernelWorkGroupInfo(handle, device, CL_KERNEL_LOCAL_MEM_SIZE,
                                                           sizeof(localMemSize_), &localMemSize_, nullptr);
    if (workGroupStatus != CL_SUCCESS || localMemStatus != CL_SUCCESS)
    {
        // The destructor does not run for a half-made kernel.
        clReleaseKernel(handle);
        CVX_CL_CHECK(workGroupStatus);
        CVX_CL_CHECK(localMemStatus);
    }
}

Kernel::~Kernel()
{
    logReleaseError(clReleaseKernel(handle_), __FILE__, __LINE__);
}

bool Kernel::launchedIn(const CompileShape& shape) const
{
    for (const CompileShape& launched : launchedShapes_)
        if (launched == shape)
            return true;
    return false;
}

void Kernel::rememberLaunch(const CompileShape& shape) const
{
    // Adds without looking for a duplicate; asking launchedIn() first keeps the list short.
    launchedShapes_.push_back(shape);
}

KernelArgs& KernelArgs::set(size_t size, const void* value)
{
    // Only zero or nonzero is dependable after several failures: -38 and -51 combine to -33, a
    // different error code.
    error_ |= clSetKernelArg(kernel_->handle(), static_cast<cl_uint>(index_), size, value);
    ++index_;
    return *this;
}

KernelArgs& KernelArgs::arg(int value)
{
    // The address of a local is enough, as clSetKernelArg copies the value before it returns.
    return set(sizeof(value), &value);
}

KernelArgs& KernelArgs::arg(unsigned int value)
{
    return set(sizeof(value), &value);
}

KernelArgs& KernelArgs::arg(float value)
{
    return set(sizeof(value), &value);
}

KernelArgs& KernelArgs::arg(const MemObject* memory)
{
    // The runtime wants the address of the handle, so null memory is passed as a pointer to a null
    // cl_mem.
    const cl_mem handle = memory ? memory->handle() : nullptr;
    return set(sizeof(handle), &handle);
}

KernelArgs& KernelArgs::localMemory(size_t bytes)
{
    return set(bytes, nullptr);
}

} // namespace cvx::cl
