/*
 * Folds many boxes into one, either with a single task on a CPU device or by shrinking the array
 * level by level. Each pass reads one entry of levelBuffers and writes the next, so the slots form
 * a chain from input to output. The slots are sized by resize and completed by setBuffers, both of
 * which must precede run.
 */
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_zarvex/RTM_Types.h"

namespace
{

// Local memory per work-item of a block pass: one float4 for each corner.
constexpr size_t cornerBytes = 16;

} // namespace

RTM_Reduction_AABB::RTM_Reduction_AABB() = default;

RTM_Reduction_AABB::~RTM_Reduction_AABB() = default;

void RTM_Reduction_AABB::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                               bool binary)
{
    buildProgram(deviceIndex, context, queue, binary, {"src_cl/desktop/rt_qxe/rtm_reduction_aabb.cl"}, "");
    reduceKernel = kernel("reduction_AABB");
    reduceTaskKernel = kernel("reductionTask_AABB");
}

void RTM_Reduction_AABB::resize(int count, int workGroupSize)
{
    sizeLevels(count, workGroupSize);
    addLevelBuffers(sizeof(rtm::AABB), levelBuffers);
}

void RTM_Reduction_AABB::setBuffers(cvx::cl::Buffer* input, cvx::cl::Buffer* output)
{
    if (count == 0)
        return;
    // With a single level these are the only two slots, and one pass goes straight from input to
    // output.
    levelBuffers[0] = input;
    levelBuffers[levelCount] = output;
}

void RTM_Reduction_AABB::run()
{
    if (count == 0)
        return;
    if (cpuDevice)
    {
        launchTask(*reduceTaskKernel, cvx::cl::KernelArgs(*reduceTaskKernel)
                                          .arg(levelBuffers[0])
                                          .arg(levelBuffers[levelCount])
                                          .arg(count));
        return;
    }
    const size_t local = static_cast<size_t>(workGroupSize);
    // For 1000 boxes in groups of 64 the first pass runs 1024 work-items and leaves 16 boxes, and
    // the second runs 64 and leaves one. The true count is passed along because the global size is
    // padded.
    for (int level = 0; level < levelCount; ++level)
        launch(*reduceKernel,
               cvx::cl::KernelArgs(*reduceKernel)
                   .arg(levelBuffers[level])
                   .arg(levelBuffers[level + 1])
                   .arg(levelCounts[level])
                   .localMemory(local * cornerBytes)
                   .localMemory(local * cornerBytes),
               levelGlobalSizes[level], local);
}

void RTM_Reduction_AABB::releaseBuffers()
{
    // Cleared first, as the inner slots point to buffers that releaseLevels destroys.
    levelBuffers.clear();
    releaseLevels();
}

void RTM_Reduction_AABB::releaseProgram()
{
    forgetProgram({&reduceKernel, &reduceTaskKernel});
}
