// The plug-in's runs on an empty kernel cache (a program of its own: each case starts the OpenCL
// runtime on a fresh cache folder). The runtime compiles a kernel for each new launch shape at its
// first enqueue; every such compile must come before the measured loop and outside each tuning
// candidate's timing, so the first run after an install scores as the next one does.
#include "cvx/LocalSizeTuning.h"
#include "cvx/MeasuredRegion.h"
#include "tests/cl_peskar/FaceDetectionApp.h"
#include "tests/cl_peskar/test/PluginDataSupport.h"
#include "tests/support/KernelCache.h"

#include <memory>

namespace
{

using namespace facetest;

class FaceColdCacheTest : public ::testing::Test
{
protected:
    FaceColdCacheTest()
    {
        plugintest::holdDisplay();
        classes = std::make_unique<PluginClassRun>(320, 180);
        cvx::setMeasuredRegionObserver([this] { atRegionStart = cache.compiledKernels(); });
        cvx::setCandidateTimingObserver(
            [this](size_t candidate, cvx::CandidateTiming point)
            {
                if (point == cvx::CandidateTiming::starts)
                {
                    beforeTiming = cache.compiledKernels();
                    ++timings;
                }
                else if (cache.compiledKernels() != beforeTiming)
                    compiledWhileTimed.push_back(candidate);
            });
    }
    ~FaceColdCacheTest() override
    {
        cvx::setMeasuredRegionObserver({});
        cvx::setCandidateTimingObserver({});
    }

    // A run with the shipped descriptor's settings (an empty raw_config) but for a small count.
    void run(const plugintest::Config& raw)
    {
        FaceDetectionApp app;
        ASSERT_TRUE(classes->isValid()) << classes->error();
        ASSERT_TRUE(classes->run(app, "cl_peskar", data.readPath(), data.writePath(), raw)) << app.result();
        ASSERT_EQ(app.results().size(), 1u);
        EXPECT_EQ(app.results()[0].status, tfw::TestResult::OK) << app.results()[0].error_string;
    }

    // Made before any OpenCL call of this process.
    FreshKernelCache cache;
    RunData data;
    std::unique_ptr<PluginClassRun> classes;
    std::vector<std::string> atRegionStart;
    std::vector<std::string> beforeTiming;
    std::vector<size_t> compiledWhileTimed;
    int timings = 0;
};

TEST_F(FaceColdCacheTest, DefaultRunCompilesEveryKernelBeforeItsTimings)
{
    run(plugintest::Config().set("itercount", 2));
    // The CPU device tunes one launch per detector.
    EXPECT_EQ(timings, 2);
    EXPECT_TRUE(compiledWhileTimed.empty()) << ::testing::PrintToString(compiledWhileTimed);
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache.compiledKernels(), atRegionStart);
}

TEST_F(FaceColdCacheTest, RunWithoutWarmUpCompilesEveryKernelBeforeTheLoop)
{
    run(plugintest::Config().set("itercount", 2).set("warmup", false));
    EXPECT_EQ(timings, 0);
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache.compiledKernels(), atRegionStart);
}

} // namespace
