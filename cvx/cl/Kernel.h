#pragma once

#include <CL/cl.h>
#include <cstddef>
#include <string>

namespace cvx::cl
{

class MemObject;
class Program;

class Kernel
{
public:
    // Takes ownership of the handle and queries the work-group limits for the first device of the
    // program's context (throws cvx::cl::Exception when that fails).
    Kernel(Program& program, cl_kernel handle, const std::string& name);
    // Releases the kernel; a failing release is logged, never thrown.
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    Program& program() const { return *program_; }
    cl_kernel handle() const { return handle_; }
    const std::string& name() const { return name_; }
    size_t maxWorkGroupSize() const { return maxWorkGroupSize_; }
    cl_ulong localMemSize() const { return localMemSize_; }

private:
    Program* program_;
    cl_kernel handle_;
    std::string name_;
    size_t maxWorkGroupSize_ = 0;
    cl_ulong localMemSize_ = 0;
};

// Sets the arguments of one kernel in order, as one chain:
//   KernelArgs(kernel).arg(input).arg(output).arg(count);
// Setters never throw; each advances the index even when it fails and ORs its status into error().
class KernelArgs
{
public:
    explicit KernelArgs(const Kernel& kernel) : kernel_(&kernel) {}

    KernelArgs& arg(int value);
    KernelArgs& arg(unsigned int value);
    KernelArgs& arg(float value);
    // A buffer or an image.
    KernelArgs& arg(const MemObject* memory);
    // Local memory of that many bytes for each work-group (the kernel's __local pointer argument).
    KernelArgs& localMemory(size_t bytes);

    cl_int error() const { return error_; }
    int nextIndex() const { return index_; }

private:
    KernelArgs& set(size_t size, const void* value);

    cl_int error_ = 0;
    int index_ = 0;
    const Kernel* kernel_;
};

} // namespace cvx::cl
