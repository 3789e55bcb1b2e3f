// The mining test's own rules: work-size choice and score.
#include "cvx/LocalSizeTuning.h"
#include "tests/cl_tollek/test/BitcoinTestApp.h"
#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"
#include "zu/testing/LogCapture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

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

class BitcoinAppTest : public ::testing::Test, public BitcoinRun
{
};

TEST_F(BitcoinAppTest, WithoutWarmUpEveryBatchUsesTheSmallestSize)
{
    BitcoinTestApp app;
    run(app, plugintest::Config().set("itercount", 2).set("warmup", false));
    EXPECT_EQ(app.usedSize, 32768u);
}

TEST_F(BitcoinAppTest, WarmUpStopsAtTheFirstSizeTakingFifteenMilliseconds)
{
    LogCapture log;
    BitcoinTestApp app;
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

// A busy machine can hold up any one batch past the target; the search times each size more than
// once and goes by the shortest, so it does not stop at a size far too small for the loop.
TEST_F(BitcoinAppTest, OneHeldUpBatchDoesNotEndTheSearch)
{
    LogCapture log;
    BitcoinTestApp app;
    bool heldUp = false;
    cvx::setCandidateTimingObserver(
        [&](std::size_t size, cvx::CandidateTiming point)
        {
            if (point == cvx::CandidateTiming::starts && !heldUp && size == 0)
            {
                heldUp = true;
                std::this_thread::sleep_for(
                    std::chrono::microseconds(BitcoinCalculator::searchTargetUs + 5000));
            }
        });
    run(app, plugintest::Config().set("itercount", 1));
    cvx::setCandidateTimingObserver({});

    ASSERT_TRUE(heldUp);
    const auto first =
        std::find_if(log.lines.begin(), log.lines.end(),
                     [](const std::string& line) { return line.rfind("[INFO ]: \t", 0) == 0; });
    ASSERT_NE(first, log.lines.end());
    // The smallest size's time is not the held-up batch's, and the search went on past that size
    // when the time it went by was short; what the machine took otherwise is its own.
    const double firstMs = std::strtod(first->c_str() + 10, nullptr);
    EXPECT_LT(firstMs, (BitcoinCalculator::searchTargetUs + 5000) / 1000.0) << *first;
    if (firstMs < BitcoinCalculator::searchTargetUs / 1000.0)
    {
        EXPECT_GT(app.usedSize, BitcoinCalculator::sizes[0]);
    }
}

} // namespace
