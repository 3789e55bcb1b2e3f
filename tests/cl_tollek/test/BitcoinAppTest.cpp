// The mining test's own rules: work-size choice and score.
#include "tests/cl_tollek/BitcoinApp.h"

#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"
#include "zu/testing/LogCapture.h"

#include <cstdlib>

namespace
{

TEST(BitcoinScore, MillionsOfWorkItemsPerComputeSecond)
{
    struct Case
    {
        int32_t batches;
        uint32_t workSize;
        uint32_t computeUs;
        double score;
    };
    const Case cases[] = {
        {2, 1048576, 500000, 4.194304},
        {1, 32768, 1000, 32.768},
        {7, 16777216, 7000000, 16.777216},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BitcoinApp::mhashPerSecond(c.batches, c.workSize, c.computeUs), c.score);
}

// Notes the work size the run used before the calculator goes.
class RecordingBitcoinApp : public BitcoinApp
{
public:
    bool appFinish() override
    {
        if (calculator)
            usedSize = calculator->workSize();
        return BitcoinApp::appFinish();
    }
    uint32_t usedSize = 0;
};

class BitcoinAppTest : public ::testing::Test
{
protected:
    BitcoinAppTest() : data(plugintest::shaderFiles)
    {
        plugintest::holdDisplay();
        classes = std::make_unique<PluginClassRun>(320, 180);
        data.copy("src_cl/desktop/bitcoin/bitcoin.cl");
        data.copy("media/desktop/bitcoin/bitcoin_frame.png");
    }

    void run(RecordingBitcoinApp& app, const zu::JsonValue& raw)
    {
        ASSERT_TRUE(classes->isValid()) << classes->error();
        ASSERT_TRUE(classes->run(app, "cl_tollek", data.readPath(), data.writePath(), raw)) << app.result();
        ASSERT_EQ(app.results().size(), 1u);
        EXPECT_EQ(app.results()[0].status, tfw::TestResult::OK) << app.results()[0].error_string;
    }

    plugintest::DataFolder data;
    std::unique_ptr<PluginClassRun> classes;
};

TEST_F(BitcoinAppTest, WithoutWarmUpEveryBatchUsesTheSmallestSize)
{
    RecordingBitcoinApp app;
    run(app, plugintest::Config().set("itercount", 2).set("warmup", false));
    EXPECT_EQ(app.usedSize, 32768u);
}

TEST_F(BitcoinAppTest, WarmUpStopsAtTheFirstSizeTakingFifteenMilliseconds)
{
    LogCapture log;
    RecordingBitcoinApp app;
    run(app, plugintest::Config().set("itercount", 1));

    // One "\t<ms> ms" line per size tried, in increasing size.
    std::vector<double> times;
    for (const std::string& line : log.lines)
        if (line.rfind("[INFO ]: \t", 0) == 0)
            times.push_back(std::strtod(line.c_str() + 10, nullptr));
    ASSERT_FALSE(times.empty());
    ASSERT_LE(times.size(), BitcoinCalculator::sizes.size());
    for (size_t i = 0; i + 1 < times.size(); ++i)
        EXPECT_LT(times[i], 15.0) << "size " << BitcoinCalculator::sizes[i] << " was long enough";
    if (times.size() < BitcoinCalculator::sizes.size())
    {
        EXPECT_GE(times.back(), 15.0);
    }
    EXPECT_EQ(app.usedSize, BitcoinCalculator::sizes[times.size() - 1]);
}

} // namespace
