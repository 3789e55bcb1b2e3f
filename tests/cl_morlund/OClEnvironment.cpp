/*
 * Keeps the work queues and programs of one run in two owning vectors and lends out plain pointers
 * to them. The context supplies both the device and the run; each queue is made with that run. A
 * size check asks the device for its limits on each call, so a node can be refused before it
 * allocates an image.
 */
#include "tests/cl_morlund/OClEnvironment.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Program.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/WorkQueue.h"

OClEnvironment::OClEnvironment(cvx::cl::Context& context) : context_(&context), run_(&context.servedRun()) {}

OClEnvironment::~OClEnvironment()
{
    // A vector does not promise the order in which it destroys its elements, so popping from the
    // back is what fixes it.
    while (!programs_.empty())
        programs_.pop_back();
    while (!queues_.empty())
        queues_.pop_back();
}

OClQueue* OClEnvironment::addQueue(bool profiling)
{
    queues_.push_back(std::make_unique<OClQueue>(*context_, profiling, *run_));
    // The pointer stays good while the vector grows, since only the owning handles move.
    return queues_.back().get();
}

OClQueue* OClEnvironment::queue(int index) const
{
    if (index < 0 || index >= queueCount())
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

cvx::cl::Program* OClEnvironment::addProgram(std::unique_ptr<cvx::cl::Program> program)
{
    programs_.push_back(std::move(program));
    return programs_.back().get();
}

void OClEnvironment::checkImageSize(long long width, long long height, const std::string& what) const
{
    const cl_device_id device = context_->device();
    size_t maxWidth = 0;
    size_t maxHeight = 0;
    CVX_CL_CHECK(clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof maxWidth, &maxWidth, nullptr));
    CVX_CL_CHECK(
        clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof maxHeight, &maxHeight, nullptr));
    // The byte limit is tested by division, after height >= 1 has ruled out a zero divisor. With
    // 1073741824 bytes and height 16384 the widest row is 1073741824 / 4 / 16384 = 16384 pixels.
    const cl_ulong maxBytes = cvx::cl::getDeviceInfoULong(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    // Both sides are at most a size_t each, so the product is taken only once they fit.
    const bool fits =
        width >= 1 && height >= 1 && static_cast<unsigned long long>(width) <= maxWidth &&
        static_cast<unsigned long long>(height) <= maxHeight &&
        static_cast<unsigned long long>(width) <= maxBytes / 4 / static_cast<unsigned long long>(height);
    if (!fits)
        throw ScriptError(what + " size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is not one the device holds: from 1 x 1 to " + std::to_string(maxWidth) + " x " +
                          std::to_string(maxHeight) + " pixels of 4 bytes, at most " +
                          std::to_string(maxBytes) + " bytes");
}
