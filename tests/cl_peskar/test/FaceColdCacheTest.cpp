// The plug-in's runs on an empty kernel cache (a program of its own: each case starts the OpenCL
// runtime on a fresh cache folder). The runtime compiles a kernel for each new launch shape at its
// first enqueue; every such compile must come before the measured loop and outside each tuning
// candidate's timing, so the first run after an install scores as the next one does.
#include "tests/cl_peskar/FaceDetectionApp.h"
#include "tests/cl_peskar/test/DetectorTestSupport.h"
#include "tests/cl_peskar/test/PluginDataSupport.h"
#include "tests/support/KernelCache.h"

#include <memory>

namespace
{

using namespace facetest;

class FaceColdCacheTest : public ::testing::Test, public WatchedKernelCache, public WholeRun
{
protected:
    // A run with the shipped descriptor's settings (an empty raw_config) but for a small count.
    void run(const plugintest::Config& raw)
    {
        FaceDetectionApp app;
        WholeRun::run(app, raw);
    }
};

TEST_F(FaceColdCacheTest, DefaultRunCompilesEveryKernelBeforeItsTimings)
{
    run(plugintest::Config().set("itercount", 2));
    // The CPU device tunes one launch per detector.
    EXPECT_EQ(watch.atTimingStarts.size(), 2u);
    EXPECT_TRUE(watch.compiledWhileTimed.empty()) << ::testing::PrintToString(watch.compiledWhileTimed);
    EXPECT_FALSE(watch.lastRegionStart().empty());
    EXPECT_EQ(cache.compiledKernels(), watch.lastRegionStart());
}

TEST_F(FaceColdCacheTest, RunWithoutWarmUpCompilesEveryKernelBeforeTheLoop)
{
    run(plugintest::Config().set("itercount", 2).set("warmup", false));
    EXPECT_EQ(watch.atTimingStarts.size(), 0u);
    EXPECT_FALSE(watch.lastRegionStart().empty());
    EXPECT_EQ(cache.compiledKernels(), watch.lastRegionStart());
}

class FaceTuningColdCacheTest : public ::testing::Test, public WatchedKernelCache
{
};

// A device that is not a CPU (the CPU taken for one) times every local size and both group
// variants of the cascade, with tiled transposes; each is compiled before its own timing.
TEST_F(FaceTuningColdCacheTest, EveryCandidateOfAGpuIsCompiledBeforeItsTiming)
{
    const std::unique_ptr<cvx::cl::ContextList> contexts = cvx::cl::createContexts(0, false, false, false);
    ASSERT_NE(contexts, nullptr);
    contexts->front()->create();
    contexts->front()->run = &bundleRun();
    const cvx::Image still = cvx::PNG::load(bundleRun(), bundleRun().readFolder(), stillName, false);
    cvx::cl::setTreatCpuAsNonCpu(true);
    FaceDetector d(cascadeText(), FaceDetector::bufferMode);
    d.init(0, *contexts, false);
    cvx::cl::setTreatCpuAsNonCpu(false);
    d.setVideo(videoName, still.pixels.data());
    // The run's 24 sizes at a third of the density.
    std::vector<int> steps = stepsOfTheRun();
    for (int& step : steps)
        step *= 3;
    d.setWindows(sizesOfTheRun(), steps);
    d.decodeFrame(0.0f);

    d.tune();
    EXPECT_EQ(watch.atTimingStarts.size(), d.tuningCandidates().size());
    EXPECT_EQ(watch.atTimingStarts.size(), 7u) << "the empty range, 32 to 256, and both group variants";
    EXPECT_TRUE(watch.compiledWhileTimed.empty()) << ::testing::PrintToString(watch.compiledWhileTimed);
    const std::vector<std::string> tuned = cache.compiledKernels();
    d.detect();
    EXPECT_EQ(cache.compiledKernels(), tuned) << "the chosen launch ran during tuning";
}

} // namespace
