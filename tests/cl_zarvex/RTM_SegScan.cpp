#include "RTM_SegScan.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"

#include <cstdint>

namespace
{

constexpr size_t flagBytes = sizeof(int32_t);

} // namespace

RTM_SegScan::RTM_SegScan(const RTM_SegScanKind& kind) : kind(kind) {}

RTM_SegScan::~RTM_SegScan() = default;

void RTM_SegScan::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                        const std::string& readPath, const std::string& /*writePath*/, bool binary)
{
    // The kernels require the work-group size they are compiled for; the owner resizes with it.
    buildProgram(deviceIndex, context, queue, readPath, binary, kind.sourceFile, "-D WGSIZE=128 ");
    traverseKernel = kernel(kind.traverseName);
    blockAddKernel = kernel(kind.blockAddName);
    taskKernel = kernel(kind.taskName);
}

void RTM_SegScan::resize(int count, int workGroupSize)
{
    sizeLevels(count, workGroupSize);
    const size_t entries = count > 0 ? levelCount + 1 : 0;
    valueBuffers.assign(entries, nullptr);
    flagBuffers.assign(entries, nullptr);
    for (int level = 1; level < levelCount; ++level)
        addLevelBuffers(level, levelCounts[level]);
}

void RTM_SegScan::addLevelBuffers(int level, int elements)
{
    ownedBuffers.push_back(newBuffer(elements * kind.valueBytes));
    valueBuffers[level] = ownedBuffers.back().get();
    ownedBuffers.push_back(newBuffer(elements * flagBytes));
    flagBuffers[level] = ownedBuffers.back().get();
}

void RTM_SegScan::setBuffers(cvx::cl::Buffer* values, cvx::cl::Buffer* flags)
{
    if (count == 0)
        return;
    this->values = values;
    this->flags = flags;
    valueBuffers[0] = values;
    flagBuffers[0] = flags;
    addLevelBuffers(levelCount, 1);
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
    for (int level = 0; level < levelCount; ++level)
    {
        cvx::cl::KernelArgs args(*traverseKernel);
        args.arg(valueBuffers[level]).arg(flagBuffers[level]);
        args.arg(valueBuffers[level + 1]).arg(flagBuffers[level + 1]).arg(levelCounts[level]);
        for (size_t bytes : kind.traverseLocalBytes)
            args.localMemory(local * bytes);
        launch(*traverseKernel, args, levelGlobalSizes[level], local);
    }
    for (int level = levelCount - 1; level >= 1; --level)
    {
        cvx::cl::KernelArgs args(*blockAddKernel);
        args.arg(valueBuffers[level]).arg(flagBuffers[level - 1]).arg(valueBuffers[level - 1]);
        args.arg(levelCounts[level - 1]);
        for (size_t bytes : kind.blockAddLocalBytes)
            args.localMemory(local * bytes);
        launch(*blockAddKernel, args, levelGlobalSizes[level - 1], local);
    }
}

void RTM_SegScan::releaseBuffers()
{
    ownedBuffers.clear();
    valueBuffers.clear();
    flagBuffers.clear();
    values = nullptr;
    flags = nullptr;
    forgetLevels();
}

void RTM_SegScan::releaseProgram()
{
    traverseKernel = nullptr;
    blockAddKernel = nullptr;
    taskKernel = nullptr;
    program.reset();
}
