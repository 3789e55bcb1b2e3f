#pragma once

#include "cvx/cl/DeviceConfiguration.h"
#include "tests/cl_morlund/MemoryBudget.h"

#include <atomic>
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

    // The run's one budget of what its scene makes and keeps, host and device together: the
    // smaller of MemoryBudget::ceiling and a quarter of the device's global memory and of the
    // machine's memory. Queues added here charge their launches to it.
    MemoryBudget& budget() { return budget_; }
    // Charges bytes to the budget before they are allocated; past its limit they are refused,
    // stopping the script execution with a text naming the bound.
    void reserveMemory(unsigned long long bytes, const std::string& what) { budget_.charge(bytes, what); }
    void releaseMemory(unsigned long long bytes) { budget_.release(bytes); }
    unsigned long long reservedMemory() const { return budget_.used(); }

    // Set by the run: its queues stop enqueuing their work when it is.
    const std::atomic<bool>* cancelFlag = nullptr;

private:
    explicit OClEnvironment(cvx::cl::Context& context);

    cvx::cl::Context* context_;
    MemoryBudget budget_;
    std::vector<std::unique_ptr<OClQueue>> queues_;
    std::vector<std::unique_ptr<cvx::cl::Program>> programs_;
};

// Bytes of the run's budget that one object holds for its own working memory, from before it is
// allocated until the object goes; nothing is released once the environment is gone.
class ReservedMemory
{
public:
    ReservedMemory() = default;
    ~ReservedMemory() { release(); }
    ReservedMemory(const ReservedMemory&) = delete;
    ReservedMemory& operator=(const ReservedMemory&) = delete;

    // Gives back what is held, then reserves bytes; past the bound nothing stays held.
    void replace(unsigned long long bytes, const std::string& what);
    // Reserves bytes more; past the bound what was held stays held.
    void add(unsigned long long bytes, const std::string& what);
    void release();
    unsigned long long bytes() const { return bytes_; }

private:
    unsigned long long bytes_ = 0;
};
