#pragma once

#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"

#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Context;
class Program;
} // namespace cvx::cl

class OClQueue;

// The test's holder of the OpenCL context, its work queues (addressed by index; 0 is the
// application's default queue) and the built programs, for the one run it is handed. The test
// makes one per run and hands it to the script session, whose nodes work in it.
class OClEnvironment
{
public:
    // For the run the context serves (std::logic_error when it serves none): programs are read below
    // its read folder, and the queues hear its cancel and charge its budget.
    explicit OClEnvironment(cvx::cl::Context& context);
    // Deletes the programs, last first, then the queues, last first.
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

    // The run the environment serves: its queues hear its cancel and charge its budget.
    QXE::RunContext& run() const { return *run_; }
    // The run's one budget of what its scene makes and keeps, host and device together: the
    // smaller of QXE::MemoryBudget::ceiling and a quarter of the device's global memory and of the
    // machine's memory.
    QXE::MemoryBudget& budget() const { return run_->budget(); }
    // A holder of bytes charged to the run's budget, for an object that charges its own working
    // memory before it is allocated.
    QXE::MemoryCharge newCharge() const { return QXE::MemoryCharge(&run_->budget()); }

private:
    cvx::cl::Context* context_;
    QXE::RunContext* run_;
    std::vector<std::unique_ptr<OClQueue>> queues_;
    std::vector<std::unique_ptr<cvx::cl::Program>> programs_;
};
