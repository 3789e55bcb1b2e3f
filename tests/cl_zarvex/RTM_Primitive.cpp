/*
 * Common ground for the GPU primitives: compiling one program, looking up its kernels, making
 * buffers and launching with status checks. buildProgram has to come first, because the other
 * helpers dereference the program, context and queue it stores. The level layer adds a pyramid of
 * block totals: sizeLevels fixes its shape, addLevelBuffers allocates the inner storage, and
 * runScanPasses climbs and descends it.
 */
#include "tests/cl_zarvex/RTM_Primitive.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"

#include <utility>

namespace rtm
{

int roundUp(int value, int multiple)
{
    // Integer division drops the remainder after the bias: 130 with a multiple of 64 becomes 193 /
    // 64 = 3, hence 192. The multiple must not be 0.
    return (value + multiple - 1) / multiple * multiple;
}

Levels computeLevels(int count, int workGroupSize)
{
    Levels levels;
    if (count <= 0)
        return levels;
    int level = count;
    // The body runs before the test so that a single element still gets one level. The loop stops
    // once a level fits in one work-group: 129 elements in groups of 128 give levels of 129 and 2.
    // A count above 1 needs a group size of at least 2, or the level would not shrink.
    do
    {
        levels.counts.push_back(level);
        levels.globalSizes.push_back(roundUp(level, workGroupSize));
        level = (level + workGroupSize - 1) / workGroupSize;
    } while (level > 1);
    levels.levelCount = static_cast<int>(levels.counts.size());
    return levels;
}

} // namespace rtm

RTM_Primitive::RTM_Primitive() = default;

RTM_Primitive::~RTM_Primitive() = default;

void RTM_Primitive::buildProgram(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                                 bool binary, const std::vector<std::string>& sourceFiles,
                                 const char* options)
{
    this->deviceIndex = deviceIndex;
    this->context = context;
    this->queue = queue;
    cpuDevice = cvx::cl::isCpuDevice(context->device(0));
    cvx::cl::ProgramOptions programOptions;
    programOptions.options = options;
    program = cvx::cl::loadProgram(*context, sourceFiles, binary, programOptions);
}

cvx::cl::Kernel* RTM_Primitive::kernel(const char* name) const
{
    // The pointer is valid only while the program lives, which is why forgetProgram clears such
    // pointers.
    return &program->kernel(name);
}

std::unique_ptr<cvx::cl::Buffer> RTM_Primitive::newBuffer(size_t bytes) const
{
    return std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_WRITE, bytes);
}

void RTM_Primitive::launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t global,
                           size_t local) const
{
    // Argument errors are collected while the arguments are set, so they are checked before
    // anything is enqueued.
    CVX_CL_CHECK(args.error());
    const cvx::cl::NDRange globalRange(global, 1, 1);
    const cl_int status = local > 0
                              ? queue->enqueueNDRange(kernel, globalRange, cvx::cl::NDRange(local, 1, 1))
                              : queue->enqueueNDRange(kernel, globalRange);
    CVX_CL_CHECK(status);
}

void RTM_Primitive::launchTask(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args) const
{
    launch(kernel, args, 1, 0);
}

void RTM_Primitive::forgetProgram(std::initializer_list<cvx::cl::Kernel**> kernels)
{
    for (cvx::cl::Kernel** kernel : kernels)
        *kernel = nullptr;
    program.reset();
}

RTM_LevelPrimitive::RTM_LevelPrimitive() = default;

RTM_LevelPrimitive::~RTM_LevelPrimitive() = default;

void RTM_LevelPrimitive::sizeLevels(int count, int workGroupSize)
{
    this->count = count;
    this->workGroupSize = workGroupSize;
    rtm::Levels levels = rtm::computeLevels(count, workGroupSize);
    levelCount = levels.levelCount;
    levelCounts = std::move(levels.counts);
    levelGlobalSizes = std::move(levels.globalSizes);
}

void RTM_LevelPrimitive::addLevelBuffers(size_t elementBytes, std::vector<cvx::cl::Buffer*>& slots)
{
    // Assigning drops the old pointers, so the caller must set its own entries again after each
    // resize. With three levels there are four slots, of which 1 and 2 are filled here.
    slots.assign(count > 0 ? levelCount + 1 : 0, nullptr);
    for (int level = 1; level < levelCount; ++level)
        slots[level] = ownBuffer(levelCounts[level] * elementBytes);
}

cvx::cl::Buffer* RTM_LevelPrimitive::ownBuffer(size_t bytes)
{
    // Slots hold raw pointers; this list keeps the buffers alive until releaseLevels, and its
    // growth does not move them.
    ownedBuffers.push_back(newBuffer(bytes));
    return ownedBuffers.back().get();
}

void RTM_LevelPrimitive::releaseLevels()
{
    ownedBuffers.clear();
    levelCounts.clear();
    levelGlobalSizes.clear();
    count = 0;
    workGroupSize = 0;
    levelCount = 0;
}

void RTM_LevelPrimitive::runScanPasses(const cvx::cl::Kernel& traverse,
                                       const std::function<cvx::cl::KernelArgs(int)>& traverseArgs,
                                       const cvx::cl::Kernel& blockAdd,
                                       const std::function<cvx::cl::KernelArgs(int)>& blockAddArgs) const
{
    const size_t local = static_cast<size_t>(workGroupSize);
    // No events are passed, so the passes rely on the queue keeping their order.
    for (int level = 0; level < levelCount; ++level)
        launch(traverse, traverseArgs(level), levelGlobalSizes[level], local);
    // A block add is sized by the level it writes, one below. Three levels give traversals 0, 1,
    // 2, then adds 2 and 1; a single level needs none.
    for (int level = levelCount - 1; level >= 1; --level)
        launch(blockAdd, blockAddArgs(level), levelGlobalSizes[level - 1], local);
}
