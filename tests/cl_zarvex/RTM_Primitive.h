#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Buffer;
class CommandQueue;
class Context;
class Kernel;
class KernelArgs;
class Program;
} // namespace cvx::cl

namespace rtm
{

// The multi-level block scheme of the reduction and the scans for n elements in work-groups of g:
// level j has counts[j] elements (counts[0] = n, each next one the previous divided by g, rounded
// up) and is launched over globalSizes[j] work-items (its count rounded up to a multiple of g);
// levelCount is the number of levels, at least 1. Empty for a count of 0. Example: 100000 and 128
// give counts 100000, 782, 7 and global sizes 100096, 896, 128.
struct Levels
{
    int levelCount = 0;
    std::vector<int> counts;
    std::vector<int> globalSizes;
};

Levels computeLevels(int count, int workGroupSize);

int roundUp(int value, int multiple);

} // namespace rtm

// What the path tracer's GPU primitives share: the context and queue they were built for, their
// one program, and launches whose argument and enqueue statuses are both checked. Each primitive
// is used by one thread at a time; it is built, sized, bound, run once per frame, and released.
class RTM_Primitive
{
public:
    RTM_Primitive(const RTM_Primitive&) = delete;
    RTM_Primitive& operator=(const RTM_Primitive&) = delete;

    int deviceIndex = -1;
    bool cpuDevice = false;
    int count = 0;
    int workGroupSize = 0;
    cvx::cl::Context* context = nullptr;
    cvx::cl::CommandQueue* queue = nullptr;
    std::unique_ptr<cvx::cl::Program> program;

protected:
    RTM_Primitive();
    ~RTM_Primitive();

    // What every build does first: records the context, the queue and the device kind, and builds the
    // source files below the read folder of the context's run, in order, into one program.
    void buildProgram(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary,
                      const std::vector<std::string>& sourceFiles, const char* options);
    // The program's kernel; std::out_of_range when it has none of that name.
    cvx::cl::Kernel* kernel(const char* name) const;
    std::unique_ptr<cvx::cl::Buffer> newBuffer(size_t bytes) const;

    // Throws cvx::cl::Exception when an argument or the enqueue failed. A local size of 0 leaves
    // the work-group size to the driver.
    void launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t global,
                size_t local) const;
    // One work-item.
    void launchTask(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args) const;
    // Forgets the kernels the program holds, then the program.
    void forgetProgram(std::initializer_list<cvx::cl::Kernel**> kernels);
};

// A primitive that works in block passes over the levels of rtm::Levels on non-CPU devices.
class RTM_LevelPrimitive : public RTM_Primitive
{
public:
    int levelCount = 0;
    std::vector<int> levelCounts;
    std::vector<int> levelGlobalSizes;

protected:
    RTM_LevelPrimitive();
    ~RTM_LevelPrimitive();

    // Records both and computes the levels.
    void sizeLevels(int count, int workGroupSize);
    // Sizes slots to levelCount + 1 entries (none while unsized): entries 1 to levelCount - 1 get
    // owned buffers of elementBytes per element of their level; entry 0 and the last stay for the
    // caller's buffers.
    void addLevelBuffers(size_t elementBytes, std::vector<cvx::cl::Buffer*>& slots);
    // A buffer released with the levels.
    cvx::cl::Buffer* ownBuffer(size_t bytes);
    // Releases the owned buffers and goes back to unsized.
    void releaseLevels();
    // The block passes of a scan: the traverse kernel up every level, each level's block totals
    // going into the next, then the block-add kernel down from the top level to level 1, adding
    // them back into the level below.
    void runScanPasses(const cvx::cl::Kernel& traverse,
                       const std::function<cvx::cl::KernelArgs(int)>& traverseArgs,
                       const cvx::cl::Kernel& blockAdd,
                       const std::function<cvx::cl::KernelArgs(int)>& blockAddArgs) const;

private:
    std::vector<std::unique_ptr<cvx::cl::Buffer>> ownedBuffers;
};
