#pragma once

#include "cvx/TestBaseCL.h"
#include "cvx/Timer.h"
#include "cvx/gl/ScreenRenderer.h"
#include "tests/cl_tollek/BitcoinCalculator.h"

#include <cstdint>
#include <memory>

// The mining test: millions of double SHA-256 hashes per second of compute time on one device.
class BitcoinApp : public cvx::TestBaseCL
{
public:
    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    // Millions of work-items (one hash each) per second of compute time.
    static double mhashPerSecond(int32_t batches, uint32_t workSize, uint32_t computeUs);

    int width = 0;
    int height = 0;
    cvx::Timer totalTimer;
    cvx::Timer computeTimer;
    std::unique_ptr<BitcoinCalculator> calculator;
    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;
};
