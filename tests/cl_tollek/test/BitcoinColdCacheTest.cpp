// The mining test on an empty kernel cache: the OpenCL runtime compiles the kernel for each launch
// shape at its first launch, and neither the measured loop nor a timed batch of the work-size
// search may pay for that. Every case runs in a process of its own with a cache of its own.
#include "tests/cl_tollek/test/BitcoinTestApp.h"
#include "tests/support/KernelCache.h"
#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

class BitcoinColdCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugintest::holdDisplay();
        classes = std::make_unique<PluginClassRun>(320, 180);
        data.copy("src_cl/desktop/bitcoin/bitcoin.cl");
        data.copy("media/desktop/bitcoin/bitcoin_frame.png");
    }

    void run(BitcoinApp& app, const zu::JsonValue& raw)
    {
        ASSERT_TRUE(classes->isValid()) << classes->error();
        ASSERT_TRUE(classes->run(app, "cl_tollek", data.readPath(), data.writePath(), raw)) << app.result();
        ASSERT_EQ(app.results().size(), 1u);
        EXPECT_EQ(app.results()[0].status, tfw::TestResult::OK) << app.results()[0].error_string;
    }

    // The measured loop began once, with the kernel built, and compiled nothing after.
    void expectNothingCompiledInTheLoop() const
    {
        ASSERT_EQ(watch.atRegionStarts.size(), 1u);
        EXPECT_FALSE(watch.atRegionStarts[0].empty()) << "the kernel never ran before the measured loop";
        EXPECT_EQ(cache.compiledKernels(), watch.atRegionStarts[0]);
    }

    // Before the process's first OpenCL call.
    FreshKernelCache cache;
    KernelCacheWatch watch{cache};
    plugintest::DataFolder data{plugintest::shaderFiles};
    std::unique_ptr<PluginClassRun> classes;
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
