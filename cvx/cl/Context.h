#pragma once

#include <CL/cl.h>
#include <set>
#include <string>
#include <vector>

namespace QXE
{
class RunContext;
}

namespace cvx::cl
{

// One OpenCL context with its devices, the switches that shape program builds and the supported
// image formats. Made in two steps: construction (records only), then create().
class Context
{
public:
    // Copies the devices and builds the property list: CL_CONTEXT_PLATFORM, the platform, the extra
    // properties in their order, then 0. Makes no OpenCL call.
    Context(cl_platform_id platform, const std::vector<cl_device_id>& devices,
            const std::vector<cl_context_properties>& extraProperties);
    // Releases the context; a failing release is logged, never thrown.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // clCreateContext, then fills both image format sets.
    void create();
    // The property list given to clCreateContext: with interop on, the calling thread's current GLX
    // context and display are added as sharing properties.
    std::vector<cl_context_properties> creationProperties() const;

    // Receives the runtime's asynchronous error reports; logs them at WARN.
    static void CL_CALLBACK notify(const char* errorInfo, const void* privateInfo, size_t size,
                                   void* userData);

    int deviceCount() const { return static_cast<int>(devices_.size()); }
    const std::vector<cl_device_id>& devices() const { return devices_; }
    cl_device_id device(int index = 0) const { return devices_.at(index); }
    const std::vector<cl_context_properties>& properties() const { return properties_; }
    cl_context handle() const { return handle_; }
    cl_platform_id platform() const { return platform_; }

    // Formats as "CL_R + CL_FLOAT" (channel order, " + ", channel data type).
    const std::set<std::string>& imageFormats2D() const { return imageFormats2D_; }
    const std::set<std::string>& imageFormats3D() const { return imageFormats3D_; }

    bool fastmath = true;
    bool nativemath = false;
    bool interop = false;
    bool fullProfile = true;
    bool globalInt32BaseAtomics = false;
    bool localInt32BaseAtomics = false;
    bool globalInt32ExtendedAtomics = false;
    bool localInt32ExtendedAtomics = false;
    bool imageWrites3D = false;
    bool glSharing = false;

    // The run the context serves, set by the test base: its cancel reaches program builds and their
    // waits, its budget what they read. Null for a context made outside a run (tools, tests).
    QXE::RunContext* run = nullptr;
    // The run, for what reads the run's data on this context; std::logic_error when it serves none.
    QXE::RunContext& servedRun() const;

    int configIndex = 0;
    int platformIndex = -1;
    int deviceIndex = -1;
    std::string deviceKey;

private:
    std::set<std::string> supportedImageFormats(cl_mem_object_type type) const;

    std::vector<cl_device_id> devices_;
    std::vector<cl_context_properties> properties_;
    cl_context handle_ = nullptr;
    cl_platform_id platform_;
    std::set<std::string> imageFormats2D_;
    std::set<std::string> imageFormats3D_;
};

// OpenCL 1.1 symbolic names; "Unknown image channel order" / "Unknown image channel data type" else.
const char* imageChannelOrderName(cl_channel_order order);
const char* imageChannelTypeName(cl_channel_type type);

} // namespace cvx::cl
