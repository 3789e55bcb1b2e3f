#pragma once

#include "cvx/cl/DeviceConfiguration.h"

#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Context;
class Program;
} // namespace cvx::cl

class OClQueue;

// The test's one holder of the OpenCL context, its work queues (addressed by index; 0 is the
// application's default queue) and the built programs. One per process.
class OClEnvironment
{
public:
    // Makes the environment on the list's first context unless one exists.
    static void create(const cvx::cl::ContextList& contexts);
    static void create(cvx::cl::Context& context);
    // Deletes the programs, last first, then the queues, last first.
    static void destroy();
    // The environment, or null when none exists.
    static OClEnvironment* instance();

    ~OClEnvironment();
    OClEnvironment(const OClEnvironment&) = delete;
    OClEnvironment& operator=(const OClEnvironment&) = delete;

    OClQueue* addQueue(bool profiling);
    // Null when index is negative or not below the count.
    OClQueue* queue(int index) const;
    int queueCount() const { return static_cast<int>(queues_.size()); }
    cvx::cl::Context& context() const { return *context_; }
    cvx::cl::Program* addProgram(std::unique_ptr<cvx::cl::Program> program);
    // Refuses, before anything is allocated, an RGBA image (or a table per column and row) of a
    // size the device cannot hold: each side from 1 to the device's 2D image limit, width x
    // height x 4 bytes within its largest allocation. Raises a ScriptError whose text begins with what.
    void checkImageSize(long long width, long long height, const std::string& what) const;

    // Image memory a run may keep, host and device together: the smaller of this and a quarter of
    // the device's global memory and of the machine's memory.
    static constexpr unsigned long long memoryCeiling = 512ull << 20;
    // Counts bytes of image memory the run keeps; bytes that would pass memoryLimit are refused
    // before anything is allocated, stopping the script execution with a text naming the bound.
    void reserveMemory(unsigned long long bytes, const std::string& what);
    void releaseMemory(unsigned long long bytes);
    unsigned long long reservedMemory() const { return reserved_; }

    unsigned long long memoryLimit;

private:
    explicit OClEnvironment(cvx::cl::Context& context);

    cvx::cl::Context* context_;
    unsigned long long reserved_ = 0;
    std::vector<std::unique_ptr<OClQueue>> queues_;
    std::vector<std::unique_ptr<cvx::cl::Program>> programs_;
};
