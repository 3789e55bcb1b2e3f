#pragma once

#include <CL/cl.h>
#include <cstddef>
#include <string>
#include <vector>

namespace cvx::cl
{

class MemObject;
class Program;

// What a runtime that compiles a kernel at its first enqueue in a shape (PoCL) compiles anew for:
// each local size, and, where none is given, each global size (it picks the local size from it).
struct CompileShape
{
    // The local size when one is given, else the global size.
    size_t sizes[3] = {0, 0, 0};
    int dimensions = 0;
    bool local = false;

    bool operator==(const CompileShape& other) const
    {
        return dimensions == other.dimensions && local == other.local && sizes[0] == other.sizes[0] &&
               sizes[1] == other.sizes[1] && sizes[2] == other.sizes[2];
    }
};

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

    // Whether the kernel was launched in that shape before, and so compiled for it; set by the
    // queue that launches it, as its arguments are, from one thread at a time.
    bool launchedIn(const CompileShape& shape) const;
    void rememberLaunch(const CompileShape& shape) const;

private:
    Program* program_;
    cl_kernel handle_;
    std::string name_;
    size_t maxWorkGroupSize_ = 0;
    cl_ulong localMemSize_ = 0;
    // A few per kernel: a linear look costs a launch next to nothing.
    mutable std::vector<CompileShape> launchedShapes_;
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
