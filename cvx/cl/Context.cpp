/*
 * Holds an OpenCL context from its property list to its release, and turns image format codes into
 * readable names. The constructor only records the platform, devices and properties, so a switch
 * such as interop still counts if it is set before create(). create() takes the final list from
 * creationProperties(), makes the handle and then fills the two format sets, which are queried
 * through that handle. Error reports from the runtime arrive in notify() and go to the log.
 */
#include "cvx/cl/Context.h"

#include "cvx/cl/Base.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <CL/cl_gl.h>
#include <GL/glx.h>
#include <stdexcept>

namespace cvx::cl
{

Context::Context(cl_platform_id platform, const std::vector<cl_device_id>& devices,
                 const std::vector<cl_context_properties>& extraProperties)
    : devices_(devices), platform_(platform)
{
    // The runtime reads name and value pairs up to the first 0, so extraProperties must hold whole
    // pairs and no terminator of its own. Without extras the list has three entries.
    properties_.push_back(CL_CONTEXT_PLATFORM);
    properties_.push_back(reinterpret_cast<cl_context_properties>(platform));
    properties_.insert(properties_.end(), extraProperties.begin(), extraProperties.end());
    properties_.push_back(0);
}

QXE::RunContext& Context::servedRun() const
{
    if (!run)
        throw std::logic_error("the OpenCL context serves no run, whose data its programs and files are");
    return *run;
}

Context::~Context()
{
    // The handle is still null when create() was not called or clCreateContext failed.
    if (handle_)
        logReleaseError(clReleaseContext(handle_), __FILE__, __LINE__);
}

std::vector<cl_context_properties> Context::creationProperties() const
{
    if (!interop)
        return properties_;
    // Sharing names the GL context current on this thread now, so it is read only at creation,
    // after the test made its graphics context current, and only while sharing is still on.
    std::vector<cl_context_properties> properties(properties_.begin(), properties_.end() - 1);
    // The copy left out the closing 0, so the sharing pairs go before a new one: a list of 3
    // entries is cut to 2 and grows to 7. The stored properties_ stay without them.
    properties.push_back(CL_GL_CONTEXT_KHR);
    properties.push_back(reinterpret_cast<cl_context_properties>(glXGetCurrentContext()));
    properties.push_back(CL_GLX_DISPLAY_KHR);
    properties.push_back(reinterpret_cast<cl_context_properties>(glXGetCurrentDisplay()));
    properties.push_back(0);
    return properties;
}

void Context::create()
{
    cl_int status = CL_SUCCESS;
    const std::vector<cl_context_properties> properties = creationProperties();
    // Must run at most once per object, because a second call would replace handle_ without
    // releasing the first context.
    handle_ = clCreateContext(properties.data(), static_cast<cl_uint>(devices_.size()), devices_.data(),
                              &Context::notify, nullptr, &status);
    // Checked before the format queries, which need a valid context.
    CVX_CL_CHECK(status);
    imageFormats2D_ = supportedImageFormats(CL_MEM_OBJECT_IMAGE2D);
    imageFormats3D_ = supportedImageFormats(CL_MEM_OBJECT_IMAGE3D);
}

std::set<std::string> Context::supportedImageFormats(cl_mem_object_type type) const
{
    cl_uint count = 0;
    CVX_CL_CHECK(clGetSupportedImageFormats(handle_, CL_MEM_READ_WRITE, type, 0, nullptr, &count));
    std::set<std::string> names;
    // Asking for zero entries with a non-null array is an error in OpenCL, so an empty answer ends
    // here.
    if (count == 0)
        return names;
    std::vector<cl_image_format> formats(count);
    // A failure here leaves the list as far as the runtime filled it; the count already succeeded.
    clGetSupportedImageFormats(handle_, CL_MEM_READ_WRITE, type, count, formats.data(), nullptr);
    // Entries the runtime did not fill are still zero, which matches no known code, so they all
    // merge into one entry made of the two "Unknown" texts.
    for (const cl_image_format& format : formats)
        names.insert(std::string(imageChannelOrderName(format.image_channel_order)) + " + " +
                     imageChannelTypeName(format.image_channel_data_type));
    return names;
}

void CL_CALLBACK Context::notify(const char* errorInfo, const void*, size_t, void*)
{
    // The runtime may call this from a thread of its own, so it touches no Context state.
    zu::log::dispatch(zu::log::WARN,
                      zu::format("OpenCL implementation reports:\n%s", errorInfo ? errorInfo : ""));
}

const char* imageChannelOrderName(cl_channel_order order)
{
    switch (order)
    {
    case CL_R:
        return "CL_R";
    case CL_A:
        return "CL_A";
    case CL_RG:
        return "CL_RG";
    case CL_RA:
        return "CL_RA";
    case CL_RGB:
        return "CL_RGB";
    case CL_RGBA:
        return "CL_RGBA";
    case CL_BGRA:
        return "CL_BGRA";
    case CL_ARGB:
        return "CL_ARGB";
    case CL_INTENSITY:
        return "CL_INTENSITY";
    case CL_LUMINANCE:
        return "CL_LUMINANCE";
    case CL_Rx:
        return "CL_Rx";
    case CL_RGx:
        return "CL_RGx";
    case CL_RGBx:
        return "CL_RGBx";
    default:
        return "Unknown image channel order";
    }
}

const char* imageChannelTypeName(cl_channel_type type)
{
    switch (type)
    {
    case CL_SNORM_INT8:
        return "CL_SNORM_INT8";
    case CL_SNORM_INT16:
        return "CL_SNORM_INT16";
    case CL_UNORM_INT8:
        return "CL_UNORM_INT8";
    case CL_UNORM_INT16:
        return "CL_UNORM_INT16";
    case CL_UNORM_SHORT_565:
        return "CL_UNORM_SHORT_565";
    case CL_UNORM_SHORT_555:
        return "CL_UNORM_SHORT_555";
    case CL_UNORM_INT_101010:
        return "CL_UNORM_INT_101010";
    case CL_SIGNED_INT8:
        return "CL_SIGNED_INT8";
    case CL_SIGNED_INT16:
        return "CL_SIGNED_INT16";
    case CL_SIGNED_INT32:
        return "CL_SIGNED_INT32";
    case CL_UNSIGNED_INT8:
        return "CL_UNSIGNED_INT8";
    case CL_UNSIGNED_INT16:
        return "CL_UNSIGNED_INT16";
    case CL_UNSIGNED_INT32:
        return "CL_UNSIGNED_INT32";
    case CL_HALF_FLOAT:
        return "CL_HALF_FLOAT";
    case CL_FLOAT:
        return "CL_FLOAT";
    default:
        return "Unknown image channel data type";
    }
}

} // namespace cvx::cl
