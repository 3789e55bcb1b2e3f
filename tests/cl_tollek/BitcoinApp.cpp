/*
 * Measures hashing throughput by running calculator batches in a timed loop beside a picture
 * renderer. Initialization builds both, the run warms up and then turns the compute time into a
 * score, and finishing releases them.
 */
#include "tests/cl_tollek/BitcoinApp.h"

#include "cvx/TimedLoop.h"
#include "cvx/gl/PictureRenderer.h"

bool BitcoinApp::appInitialize()
{
    width = descriptor().env.width;
    height = descriptor().env.height;
    calculator = std::make_unique<BitcoinCalculator>();
    calculator->init(0, contexts(), binary());
    renderer = cvx::gl::makePictureRenderer(runContext(), "media/desktop/bitcoin/bitcoin_frame.png", GL_RGBA,
                                            descriptor().test_id, descriptor().env.write_path);
    return true;
}

bool BitcoinApp::appRun()
{
    {
        const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::WARM_UP, "the miner");
        // The search may change the work size, so it comes before the launch below and the score
        // reads the size afterwards.
        if (warmup())
            calculator->searchWorkSize();
        // The runtime compiles the kernel for the measured size at its first launch: that launch
        // runs before the timers start (without a search, the size has not run yet).
        calculator->runBatch();
    }
    const int iterations = cvx::runTimedLoop(*this, totalTimer, computeTimer, *renderer, width, height,
                                             [this] { calculator->runBatch(); });
    // A negative count ends the run without a score, yet not as a failure.
    if (iterations < 0)
        return true;

    tfw::TestResult& result = contextResult(0);
    result.score = mhashPerSecond(calculator->batchCount * iterations, calculator->workSize(),
                                  static_cast<uint32_t>(computeTimer.elapsedUs()));
    result.unit = "mhash/sec";
    result.compute_result.iteration_count = iterations;
    cvx::logLoopTimes(iterations, computeTimer, totalTimer);
    return true;
}

double BitcoinApp::mhashPerSecond(int32_t batches, uint32_t workSize, uint32_t computeUs)
{
    // Both divisions are in floating point: 10 batches of 2,000,000 in 4,000,000 microseconds give
    // 10 * 2 / 4 = 5.
    return batches * (workSize / 1000000.0) / (computeUs / 1000000.0);
}

bool BitcoinApp::appFinish()
{
    calculator.reset();
    renderer.reset();
    return true;
}
