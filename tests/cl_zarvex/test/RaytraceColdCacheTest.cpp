// The path-tracing test on an empty kernel cache: the OpenCL runtime compiles each kernel for its
// launch shape at its first launch, and no worker's timed frames may pay for that. Every case runs
// in a process of its own with a cache of its own.
//
// The image is 1024 x 576 whatever the window, so every kernel runs at the launch shapes of the
// default run; itercount 1 times two frames (animation times 0 and 56000 ms) instead of 56 s.
#include "cvx/cl/Base.h"
#include "tests/cl_zarvex/test/RunDataSupport.h"
#include "tests/support/KernelCache.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zarvextest;

class RaytraceColdCache : public ::testing::Test, public WatchedKernelCache
{
protected:
    void TearDown() override { cvx::cl::setTreatCpuAsNonCpu(false); }

    // A default run's two timed frames; its one worker started with every kernel of the frame
    // built and compiled nothing after.
    void expectNothingCompiledInTheTimedFrames()
    {
        const RunData data;
        RaytraceQXE test;
        ASSERT_TRUE(runClasses(test, data, plugintest::Config().set("itercount", 1), 0)) << test.result();
        ASSERT_EQ(test.results().size(), 1u);
        EXPECT_EQ(test.results()[0].status, tfw::TestResult::OK) << test.results()[0].error_string;

        ASSERT_EQ(watch.atRegionStarts.size(), 1u);
        EXPECT_FALSE(watch.atRegionStarts[0].empty()) << "no kernel ran before the timed frames";
        EXPECT_EQ(cache.compiledKernels(), watch.atRegionStarts[0]);
    }
};

TEST_F(RaytraceColdCache, DefaultRunCompilesNothingInItsTimedFrames)
{
    expectNothingCompiledInTheTimedFrames();
}

// The GPU code paths on the CPU device: tuned intersection local sizes and local transposes.
TEST_F(RaytraceColdCache, GpuPathsCompileNothingInTheirTimedFrames)
{
    cvx::cl::setTreatCpuAsNonCpu(true);
    expectNothingCompiledInTheTimedFrames();
}

} // namespace
