/*
 * Computes running sums in place on the first level buffer, copying the input there first when a
 * separate output is given. A CPU device does it in one task; other devices sum within blocks,
 * scan the block totals, and add them back down. Sizing comes before binding, because setBuffers
 * writes into slots that resize creates.
 */
#include "tests/cl_zarvex/RTM_Scan_INTSUM.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"

#include <cstdint>

namespace
{

constexpr size_t elementBytes = sizeof(int32_t);

} // namespace

RTM_Scan_INTSUM::RTM_Scan_INTSUM() = default;

RTM_Scan_INTSUM::~RTM_Scan_INTSUM() = default;

void RTM_Scan_INTSUM::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                            bool binary)
{
    // The kernels require the work-group size they are compiled for; the owner resizes with it.
    buildProgram(deviceIndex, context, queue, binary, {"src_cl/desktop/rt_qxe/rtm_scan_zeropadded_int.cl"},
                 "-D WGSIZE=128 ");
    traverseKernel = kernel("scanTraverse_INT");
    blockAddKernel = kernel("scanBlockAdd_INT");
    taskKernel = kernel("scanTraverseTask_INT");
}

void RTM_Scan_INTSUM::resize(int count, int workGroupSize)
{
    sizeLevels(count, workGroupSize);
    addLevelBuffers(elementBytes, levelBuffers);
}

void RTM_Scan_INTSUM::setBuffers(cvx::cl::Buffer* input, cvx::cl::Buffer* output, cvx::cl::Buffer* total)
{
    if (count == 0)
        return;
    this->input = input;
    this->output = output;
    inPlace = output == nullptr;
    externalTotal = total != nullptr;
    // The last slot must be filled even if nobody wants the total, because the top traversal and
    // the task kernel both write to it.
    if (!externalTotal)
        total = ownBuffer(elementBytes);
    levelBuffers[0] = inPlace ? input : output;
    levelBuffers[levelCount] = total;
}

void RTM_Scan_INTSUM::run()
{
    if (count == 0)
        return;
    // The kernels work on one buffer, so the copy leaves the input intact and must be enqueued
    // ahead of them.
    if (!inPlace)
        CVX_CL_CHECK(queue->copyBuffer(*input, *output));
    if (cpuDevice)
        launchTask(
            *taskKernel,
            cvx::cl::KernelArgs(*taskKernel).arg(levelBuffers[0]).arg(levelBuffers[levelCount]).arg(count));
    else
        runBlocks();
}

void RTM_Scan_INTSUM::runBlocks()
{
    const size_t local = static_cast<size_t>(workGroupSize);
    // With 300 elements in groups of 128, the first traversal leaves 3 block totals in slot 1, the
    // second scans those and puts the grand total in slot 2, and one block add carries the scanned
    // totals back into the 300 elements.
    runScanPasses(
        *traverseKernel,
        [&](int level)
        {
            return cvx::cl::KernelArgs(*traverseKernel)
                .arg(levelBuffers[level])
                .arg(levelBuffers[level + 1])
                .arg(levelCounts[level])
                .localMemory(2 * local * elementBytes);
        },
        *blockAddKernel,
        [&](int level)
        {
            // The source is the scanned level, the target the one below; the count is the
            // target's.
            return cvx::cl::KernelArgs(*blockAddKernel)
                .arg(levelBuffers[level])
                .arg(levelBuffers[level - 1])
                .arg(levelCounts[level - 1]);
        });
}

void RTM_Scan_INTSUM::releaseBuffers()
{
    // The caller's total is not among the owned buffers.
    levelBuffers.clear();
    input = nullptr;
    output = nullptr;
    inPlace = false;
    externalTotal = false;
    // Also frees a total made by setBuffers and makes run a no-op.
    releaseLevels();
}

void RTM_Scan_INTSUM::releaseProgram()
{
    forgetProgram({&traverseKernel, &blockAddKernel, &taskKernel});
}
