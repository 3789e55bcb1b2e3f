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

// Runs the mining kernel over a fixed work unit: batches of one launch and one read-back at the
// current work size.
class BitcoinCalculator
{
public:
    // Global work sizes, one output buffer each.
    static constexpr auto sizes = cvx::cl::globalWorkSizes;
    static constexpr int sizeCount = static_cast<int>(sizes.size());
    // A batch that takes this long is long enough to time.
    static constexpr int64_t searchTargetUs = 15000;
    // Timed batches per size in the search; the shortest counts, so one batch held up by a busy
    // machine does not stop the search at a size far too small for the measured loop.
    static constexpr int searchTimings = 3;
    static constexpr size_t hostBytes = 67108864;

    BitcoinCalculator();
    ~BitcoinCalculator();
    BitcoinCalculator(const BitcoinCalculator&) = delete;
    BitcoinCalculator& operator=(const BitcoinCalculator&) = delete;

    // The kernel is read below the read folder of the context's run.
    void init(int contextIndex, const cvx::cl::ContextList& contexts, bool binary);
    // Launches the kernel batchCount times at the current size, reading each result back.
    void runBatch();
    // Picks the first size whose batch takes searchTargetUs or more, else the largest. Each size
    // runs one batch untimed first: the OpenCL runtime compiles the kernel for a new launch shape
    // at its first launch, which no timing may include.
    void searchWorkSize();

    uint32_t workSize() const { return sizes[sizeIndex]; }

    int batchCount = 1;
    int sizeIndex = 0;
    std::vector<uint8_t> hostMemory;
    std::array<std::unique_ptr<cvx::cl::Buffer>, sizeCount> outputs;
    cvx::cl::Context* context = nullptr;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
    std::unique_ptr<cvx::cl::Program> program;
    cvx::cl::Kernel* kernel = nullptr;

private:
    // The shortest of searchTimings timed batches at the current size, in microseconds.
    int64_t shortestBatchUs();
};
