#pragma once

#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Program.h"
#include "cvx/cl/WorkSizes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Sends a buffer to the device, runs the copy kernel over it and reads the copy back, at seven
// work sizes, checking every copy.
class DiagQueries
{
public:
    static constexpr int elementCount = 16777216;
    // Global work sizes of one pass, in increasing order.
    static constexpr auto sizes = cvx::cl::globalWorkSizes;

    DiagQueries();
    ~DiagQueries();
    DiagQueries(const DiagQueries&) = delete;
    DiagQueries& operator=(const DiagQueries&) = delete;

    // The kernel is read below the read folder of the context's run.
    void init(int contextIndex, const cvx::cl::ContextList& contexts, bool binary);
    // One pass over the seven sizes. Returns the status of the final finish. A copy that does not
    // hold the pattern raises std::runtime_error naming the work size and the first wrong element.
    cl_int run();

    // The pattern every element holds: i & 1023 as a float.
    static constexpr int patternPeriod = 1024;
    static float expected(int index) { return static_cast<float>(index & (patternPeriod - 1)); }
    // The first element of values whose bits differ from the pattern's, or -1.
    static int firstMismatch(const std::vector<float>& values);

    std::vector<float> hostMemory;
    std::unique_ptr<cvx::cl::Buffer> source;
    std::unique_ptr<cvx::cl::Buffer> destination;
    cvx::cl::Context* context = nullptr;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
    std::unique_ptr<cvx::cl::Program> program;
    cvx::cl::Kernel* kernel = nullptr;

private:
    void checkCopy(uint32_t workSize) const;
};
