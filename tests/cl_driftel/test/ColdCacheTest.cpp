// With an empty kernel cache, everything the OpenCL runtime compiles for the optical-flow test
// happens before the timing: each warm-up candidate is compiled at every pyramid level before it
// is timed, and the measured loop compiles nothing. Each case runs in a process of its own
// (CTest), so each starts with a cache of its own.
#include "tests/cl_driftel/TVL1App.h"
#include "tests/cl_driftel/test/FlowTestSupport.h"
#include "tests/support/KernelCache.h"
#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"

namespace
{

using plugintest::Config;

class DriftelColdCacheTest : public ::testing::Test
{
protected:
    DriftelColdCacheTest() : data(plugintest::shaderFiles)
    {
        for (const std::string& kernel : flowtest::kernelFiles)
            data.copy(kernel);
        flowtest::placeClip(data, "pinwheels.ogg", TVL1App::videoName);
    }
    ~DriftelColdCacheTest() override { cvx::cl::setTreatCpuAsNonCpu(false); }

    // Runs the test object and returns the kernels compiled when its measured region started.
    std::vector<std::string> runApp(const Config& config)
    {
        const KernelCacheWatch watch(cache);
        plugintest::holdDisplay();
        PluginClassRun classes(256, 96);
        TVL1App app;
        plugintest::runPassing(classes, app, "cl_driftel", data, config);
        EXPECT_EQ(watch.atRegionStarts.size(), 1u);
        return watch.lastRegionStart();
    }

    // Times one compute of a calculator and returns the kernels compiled when its timer started.
    std::vector<std::string> timeCandidate(const flowtest::Settings& settings)
    {
        std::unique_ptr<cvx::cl::ContextList> contexts = cvx::cl::createContexts(0, true, false, false);
        EXPECT_TRUE(contexts && !contexts->empty());
        if (!contexts || contexts->empty())
            return {};
        contexts->front()->create();
        std::unique_ptr<TVL1Calculator> calc =
            flowtest::makeCalculator(*contexts, data, TVL1App::videoName, settings);
        const KernelCacheWatch watch(cache);
        EXPECT_LT(calc->timeOneFrame(), TVL1Calculator::notApplicable);
        return watch.lastTimingStart();
    }

    FreshKernelCache cache;
    plugintest::DataFolder data;
};

TEST_F(DriftelColdCacheTest, DefaultRunCompilesNothingInsideTheMeasuredLoop)
{
    const std::vector<std::string> atRegionStart = runApp(Config().set("itercount", 2));
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache.compiledKernels(), atRegionStart);
}

// Without warm-up nothing has solved a frame before the loop: the solve runs once untimed.
TEST_F(DriftelColdCacheTest, RunWithoutWarmUpCompilesNothingInsideTheMeasuredLoop)
{
    const std::vector<std::string> atRegionStart = runApp(Config()
                                                              .set("itercount", 2)
                                                              .set("warmup", false)
                                                              .set("codePath", 2)
                                                              .set("unorm", true)
                                                              .set("lds", true));
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache.compiledKernels(), atRegionStart);
}

TEST_F(DriftelColdCacheTest, BufferCandidateIsCompiledBeforeItIsTimed)
{
    flowtest::Settings settings;
    settings.codePath = TVL1Calculator::bufferPath;
    const std::vector<std::string> atTiming = timeCandidate(settings);
    EXPECT_FALSE(atTiming.empty());
    EXPECT_EQ(cache.compiledKernels(), atTiming);
}

// The image candidates are timed on devices other than CPUs; the CPU stands in for one here.
TEST_F(DriftelColdCacheTest, LocalIterationImageCandidateIsCompiledBeforeItIsTimed)
{
    cvx::cl::setTreatCpuAsNonCpu(true);
    flowtest::Settings settings;
    settings.codePath = TVL1Calculator::imagePath;
    settings.unorm = true;
    settings.lds = true;
    const std::vector<std::string> atTiming = timeCandidate(settings);
    EXPECT_FALSE(atTiming.empty());
    EXPECT_EQ(cache.compiledKernels(), atTiming);
}

} // namespace
