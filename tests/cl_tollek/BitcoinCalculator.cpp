/*
 * Runs a fixed OpenCL workload and finds the size at which to run it. init has to come first,
 * since it creates the queue, the kernel and the one output buffer per size that the batches use.
 * The search and the batches share sizeIndex: the search moves it up through the sizes, and where
 * it stops is the size later batches launch.
 */
#include "tests/cl_tollek/BitcoinCalculator.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/Timer.h"
#include "cvx/cl/Base.h"
#include "cvx/cl/Kernel.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <algorithm>
#include <limits>

namespace
{
// The fixed work unit, the kernel's first twelve arguments.
constexpr std::array<uint32_t, 12> workUnit = {0x950, 0x5e92, 0x20b, 0xeb,  0x8702, 0x15e4e,
                                               0x4da, 0x18c9, 0x4d2, 0xcad, 0x6,    0x929};
// The kernel's last two arguments.
constexpr uint32_t nonceStep = 1;
constexpr uint32_t digestWord = 6;
} // namespace

BitcoinCalculator::BitcoinCalculator() : hostMemory(hostBytes) {}

// The program (and with it the kernel) goes first, then the queue, then the buffers.
BitcoinCalculator::~BitcoinCalculator()
{
    // The kernel pointer refers to an object the program hands out, so it is cleared before the
    // program goes.
    kernel = nullptr;
    program.reset();
    queue.reset();
    for (auto& output : outputs)
        output.reset();
}

void BitcoinCalculator::init(int contextIndex, const cvx::cl::ContextList& contexts, bool binary)
{
    context = contexts.at(static_cast<size_t>(contextIndex)).get();
    queue = std::make_unique<cvx::cl::CommandQueue>(*context, context->device(0), 0);
    program = cvx::cl::loadProgram(*context, {"src_cl/desktop/bitcoin/bitcoin.cl"}, binary);
    kernel = &program->kernel("opencl_process");
    for (int i = 0; i < sizeCount; ++i)
        outputs[i] = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_WRITE_ONLY, size_t(sizes[i]) * 4);
}

void BitcoinCalculator::runBatch()
{
    const uint32_t size = workSize();
    const cvx::cl::Buffer* output = outputs[sizeIndex].get();
    for (int b = 0; b < batchCount; ++b)
    {
        // The order of these calls is the kernel's parameter order: twelve words, the output
        // buffer, the step and the digest word, fifteen in all.
        cvx::cl::KernelArgs args(*kernel);
        for (uint32_t word : workUnit)
            args.arg(word);
        args.arg(output).arg(nonceStep).arg(digestWord);

        CVX_CL_CHECK(queue->enqueueNDRange(*kernel, cvx::cl::NDRange(size)));
        // The read-back is part of the measured work: the first work-size bytes.
        CVX_CL_CHECK(queue->readBufferRange(*output, true, 0, size, hostMemory.data()));
    }
    CVX_CL_CHECK(queue->finish());
}

void BitcoinCalculator::searchWorkSize()
{
    // Returning leaves sizeIndex at the size just timed; running out of sizes leaves it at the
    // last one. With a target of 15000, a batch of 14999 us moves on and one of 15000 us stops.
    for (int i = 0; i < sizeCount; ++i)
    {
        sizeIndex = i;
        runBatch();
        const int64_t batchUs = shortestBatchUs();
        zu::log::report(zu::log::INFO, zu::format("\t%s ms", static_cast<float>(batchUs / 1000.0)));
        if (batchUs >= searchTargetUs)
            return;
    }
}

int64_t BitcoinCalculator::shortestBatchUs()
{
    cvx::Timer timer;
    // Starts at the maximum so that the first timing replaces it. Timings of 21000, 900 and 950 us
    // give 900, and the search goes on.
    int64_t shortest = std::numeric_limits<int64_t>::max();
    for (int t = 0; t < searchTimings; ++t)
    {
        timer.reset();
        timer.start();
        // Marked inside the timer: a test may hold up a timed batch.
        cvx::markCandidateTiming(static_cast<std::size_t>(sizeIndex), cvx::CandidateTiming::starts);
        runBatch();
        cvx::markCandidateTiming(static_cast<std::size_t>(sizeIndex), cvx::CandidateTiming::ends);
        timer.stop();
        shortest = std::min(shortest, timer.elapsedUs());
    }
    return shortest;
}
