/*
 * Runs a segmented scan whose kernels, element size and local memory come from a kind description,
 * so one class serves several element types. Values and flags travel in parallel slot arrays of
 * the same level structure. A CPU device uses one task on the caller's two buffers; otherwise the
 * block passes climb and descend the levels. The order is build, resize, setBuffers, run.
 */
#include "tests/cl_zarvex/RTM_SegScan.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"

#include <cstdint>

namespace
{

constexpr size_t segmentFlagBytes = sizeof(int32_t);
// What both segmented scans share goes in front of each.
const char* const commonSource = "src_cl/desktop/rt_qxe/rtm_segscan_common.cl";

} // namespace

// Only a reference is kept, so the kind must outlive this object; the derived classes pass
// constants at file scope.
RTM_SegScan::RTM_SegScan(const RTM_SegScanKind& kind) : kind(kind) {}

RTM_SegScan::~RTM_SegScan() = default;

void RTM_SegScan::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary)
{
    // The kernels require the work-group size they are compiled for; the owner resizes with it.
    buildProgram(deviceIndex, context, queue, binary, {commonSource, kind.sourceFile}, "-D WGSIZE=128 ");
    traverseKernel = kernel(kind.traverseName);
    blockAddKernel = kernel(kind.blockAddName);
    taskKernel = kernel(kind.taskName);
}

void RTM_SegScan::resize(int count, int workGroupSize)
{
    sizeLevels(count, workGroupSize);
    addLevelBuffers(kind.valueBytes, valueBuffers);
    // Upper levels need flags too, since a scan over block totals must also restart at segment
    // boundaries.
    addLevelBuffers(segmentFlagBytes, flagBuffers);
}

void RTM_SegScan::setBuffers(cvx::cl::Buffer* values, cvx::cl::Buffer* flags)
{
    if (count == 0)
        return;
    this->values = values;
    this->flags = flags;
    valueBuffers[0] = values;
    flagBuffers[0] = flags;
    // The top level holds the one total of the last block.
    valueBuffers[levelCount] = ownBuffer(kind.valueBytes);
    flagBuffers[levelCount] = ownBuffer(segmentFlagBytes);
}

void RTM_SegScan::run()
{
    if (count == 0)
        return;
    if (cpuDevice)
        launchTask(*taskKernel, cvx::cl::KernelArgs(*taskKernel).arg(values).arg(flags).arg(count));
    else
        runBlocks();
}

void RTM_SegScan::runBlocks()
{
    const size_t local = static_cast<size_t>(workGroupSize);
    runScanPasses(
        *traverseKernel,
        [&](int level)
        {
            cvx::cl::KernelArgs args(*traverseKernel);
            args.arg(valueBuffers[level]).arg(flagBuffers[level]);
            args.arg(valueBuffers[level + 1]).arg(flagBuffers[level + 1]).arg(levelCounts[level]);
            // Local arguments follow the buffers in the order the kind lists them. In groups of
            // 128, the integer kind's two entries of 8 bytes give 1024 bytes each.
            for (size_t bytes : kind.traverseLocalBytes)
                args.localMemory(local * bytes);
            return args;
        },
        *blockAddKernel,
        [&](int level)
        {
            cvx::cl::KernelArgs args(*blockAddKernel);
            // The flags come from the level being updated: a running total from earlier blocks may
            // reach only the elements before the first segment start in a block.
            args.arg(valueBuffers[level]).arg(flagBuffers[level - 1]).arg(valueBuffers[level - 1]);
            args.arg(levelCounts[level - 1]);
            for (size_t bytes : kind.blockAddLocalBytes)
                args.localMemory(local * bytes);
            return args;
        });
}

void RTM_SegScan::releaseBuffers()
{
    // Both slot arrays point into the owned buffers, so they are emptied before releaseLevels
    // destroys those.
    valueBuffers.clear();
    flagBuffers.clear();
    values = nullptr;
    flags = nullptr;
    releaseLevels();
}

void RTM_SegScan::releaseProgram()
{
    forgetProgram({&traverseKernel, &blockAddKernel, &taskKernel});
}
