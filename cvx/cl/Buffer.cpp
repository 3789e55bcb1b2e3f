#include "cvx/cl/Buffer.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"

namespace cvx::cl
{

MemObject::~MemObject()
{
    if (handle_)
        logReleaseError(clReleaseMemObject(handle_), __FILE__, __LINE__);
}

Buffer::Buffer(Context& context, cl_mem_flags flags, size_t size, void* hostPointer)
    : MemObject(context, flags), size_(size)
{
    cl_int status = CL_SUCCESS;
    handle_ = clCreateBuffer(context.handle(), flags, size, hostPointer, &status);
    CVX_CL_CHECK(status);
}

Image2D::Image2D(Context& context, cl_mem_flags flags, const cl_image_format& format, size_t width,
                 size_t height, size_t rowPitch, void* hostPointer)
    : MemObject(context, flags), format_(format), width_(width), height_(height), rowPitch_(rowPitch)
{
    cl_int status = CL_SUCCESS;
    handle_ =
        clCreateImage2D(context.handle(), flags, &format_, width, height, rowPitch, hostPointer, &status);
    CVX_CL_CHECK(status);
}

} // namespace cvx::cl
