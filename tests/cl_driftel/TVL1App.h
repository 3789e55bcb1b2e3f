#pragma once

#include "cvx/TestBaseCL.h"
#include "cvx/VideoLoop.h"
#include "cvx/gl/ScreenRenderer.h"
#include "tests/cl_driftel/TVL1Calculator.h"

#include <memory>

// The optical-flow test: megapixels of TV-L1 flow per second of compute time between consecutive
// video frames, on the fastest OpenCL path (warm-up) or the one the settings name.
class TVL1App : public cvx::TestBaseCL
{
public:
    static constexpr const char* videoName = "pinwheels_1fps.ogg";
    static constexpr int videoFrames = 250;
    static constexpr float videoFps = 1.0f;

    // The calculators go before the renderer.
    ~TVL1App() override;

    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override { return true; }

    cvx::VideoTimers timers;
    int viewportWidth = 0;
    int viewportHeight = 0;
    bool median = true;
    bool lds = false;
    bool earlyExit = false;
    int codePath = TVL1Calculator::cpuPath;
    bool unorm = false;
    double megapixelsPerFrame = 0.0;
    std::unique_ptr<TVL1Calculator> calculator;
    std::unique_ptr<TVL1Calculator> bufferCalculator;
    std::unique_ptr<TVL1Calculator> imageCalculator;
    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;

private:
    std::unique_ptr<TVL1Calculator> makeCalculator(bool withMedian, bool withLds, bool withEarlyExit,
                                                   int path, bool withUnorm) const;
    void runFrame(TVL1Calculator& calc, int path, int frameIndex);
};
