// The mining test on an empty kernel cache: the OpenCL runtime compiles the kernel for each launch
// shape at its first launch, and neither the measured loop nor a timed batch of the work-size
// search may pay for that. Every case runs in a process of its own with a cache of its own.
#include "tests/cl_tollek/test/BitcoinTestApp.h"
#include "tests/support/KernelCache.h"

#include <string>
#include <vector>

namespace
{

class BitcoinColdCache : public ::testing::Test, public WatchedKernelCache, public BitcoinRun
{
protected:
    // The measured loop began once, with the kernel built, and compiled nothing after.
    void expectNothingCompiledInTheLoop() const
    {
        ASSERT_EQ(watch.atRegionStarts.size(), 1u);
        EXPECT_FALSE(watch.atRegionStarts[0].empty()) << "the kernel never ran before the measured loop";
        EXPECT_EQ(cache.compiledKernels(), watch.atRegionStarts[0]);
    }
};

TEST_F(BitcoinColdCache, DefaultRunCompilesNothingInItsMeasuredLoop)
{
    BitcoinTestApp app;
    run(app, plugintest::Config().set("itercount", 2));
    expectNothingCompiledInTheLoop();
}

TEST_F(BitcoinColdCache, RunWithoutWarmUpCompilesNothingInItsMeasuredLoop)
{
    BitcoinTestApp app;
    run(app, plugintest::Config().set("itercount", 2).set("warmup", false));
    expectNothingCompiledInTheLoop();
}

TEST_F(BitcoinColdCache, SearchTimesNoCompile)
{
    BitcoinTestApp app;
    run(app, plugintest::Config().set("itercount", 1));
    // The compiled kernels as each timed batch started and as it ended.
    const std::vector<std::vector<std::string>>& started = watch.atTimingStarts;
    const std::vector<std::vector<std::string>>& ended = watch.atTimingEnds;

    ASSERT_FALSE(started.empty());
    ASSERT_EQ(started.size(), ended.size());
    EXPECT_FALSE(started.front().empty()) << "the first size was timed before it ever ran";
    for (size_t i = 0; i < started.size(); ++i)
        EXPECT_EQ(ended[i], started[i]) << "timed batch " << i << " compiled a kernel";
}

} // namespace
