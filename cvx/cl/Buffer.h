#pragma once

#include <CL/cl.h>
#include <cstddef>

namespace cvx::cl
{

class Context;

// What buffers and images share: the kernel argument setter takes either through this base.
class MemObject
{
public:
    MemObject(const MemObject&) = delete;
    MemObject& operator=(const MemObject&) = delete;

    Context& context() const { return *context_; }
    cl_mem_flags flags() const { return flags_; }
    cl_mem handle() const { return handle_; }

protected:
    MemObject(Context& context, cl_mem_flags flags) : context_(&context), flags_(flags) {}
    // Releases the memory object; a failing release is logged, never thrown.
    ~MemObject();

    Context* context_;
    cl_mem_flags flags_;
    cl_mem handle_ = nullptr;
};

class Buffer : public MemObject
{
public:
    // clCreateBuffer; throws cvx::cl::Exception when it fails.
    Buffer(Context& context, cl_mem_flags flags, size_t size, void* hostPointer = nullptr);

    size_t size() const { return size_; }

private:
    size_t size_;
};

class Image2D : public MemObject
{
public:
    // clCreateImage2D; throws cvx::cl::Exception when it fails.
    Image2D(Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width, size_t height,
            size_t rowPitch = 0, void* hostPointer = nullptr);

    const cl_image_format& format() const { return format_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t rowPitch() const { return rowPitch_; }

private:
    cl_image_format format_;
    size_t width_;
    size_t height_;
    size_t rowPitch_;
};

} // namespace cvx::cl
