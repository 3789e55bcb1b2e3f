// The path tracer's prepared data files, each read into a buffer of the first OpenCL device. The
// input's parts are the files in the order the plug-in reads them; the target does nothing on a
// machine without a device.
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/RaytraceDataFiles.h"
#include "tools/fuzz/FuzzInput.h"

#include <exception>

namespace
{

cvx::cl::Context* firstContext()
{
    static const std::unique_ptr<cvx::cl::ContextList> contexts = []
    {
        std::unique_ptr<cvx::cl::ContextList> list;
        try
        {
            list = cvx::cl::createContexts(0, false, false, false);
            if (list && !list->empty())
                list->front()->create();
        }
        catch (const std::exception&)
        {
            list.reset();
        }
        return list;
    }();
    return contexts && !contexts->empty() ? contexts->front().get() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cvx::cl::Context* context = firstContext();
    if (!context)
        return 0;
    std::vector<std::string> names;
    for (const RaytraceDataFile& file : raytraceDataFiles)
        names.push_back(file.name);
    const std::string folder = corvane::fuzz::scratchFolder() + "/raytrace-data";
    corvane::fuzz::writeParts(data, size, folder, names);
    QXE::RunContext run(folder, "", nullptr);
    context->run = &run;
    for (const RaytraceDataFile& file : raytraceDataFiles)
    {
        try
        {
            loadRaytraceDataFile(*context, run.readFolder(), file);
        }
        catch (const std::exception&)
        {
            // A missing file: the plug-in ends the test with the error.
        }
        catch (const cvx::cl::Exception&)
        {
            // A file shorter than one element: the runtime refuses the empty buffer.
        }
    }
    context->run = nullptr;
    return 0;
}
