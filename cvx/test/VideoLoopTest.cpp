// The measured loop of the video tests: when it ends, what it counts and what
// it reports.
#include "cvx/VideoLoop.h"

#include "cvx/TestBaseCL.h"
#include "zu/testing/LogCapture.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace
{

constexpr std::uint64_t nanosecondsPerSecond = 1000000000;

// Runs the video loop in appRun; each frame takes frameSeconds of total time on
// the loop's clock without waiting for it, and may cancel the test.
class LoopedTest : public cvx::TestBaseCL
{
public:
    bool appInitialize() override { return true; }
    bool appRun() override
    {
        frames = cvx::runVideoLoop(*this, timers,
                                   [this]
                                   {
                                       ++calls;
                                       timers.total.accumulatedTicks +=
                                           static_cast<std::uint64_t>(frameSeconds * nanosecondsPerSecond);
                                       if (calls == cancelAtCall)
                                           cancelled = true;
                                   });
        if (frames >= 0)
            cvx::logVideoTimes(frames, timers);
        return true;
    }
    bool appFinish() override { return true; }

    void start(const std::string& rawConfig)
    {
        setConfig("{\"version\": 1, \"test_id\": \"loop\", \"factory_method\": "
                  "\"loop\", \"env\": {\"read_path\": "
                  "\"/nonexistent/\", \"write_path\": \"/tmp/\", \"compute\": "
                  "{\"type\": \"CL\", \"config_index\": "
                  "0}}, \"raw_config\": " +
                  rawConfig + "}");
        ASSERT_TRUE(init()) << result();
        run();
    }

    cvx::VideoTimers timers;
    double frameSeconds = 0.0;
    int cancelAtCall = -1;
    int calls = 0;
    int frames = 0;
};

TEST(VideoLoop, EndsAtTheCountOrAfterFifteenSeconds)
{
    struct Case
    {
        const char* rawConfig;
        double frameSeconds;
        int frames;
        float progress;
    };
    const Case cases[] = {
        // No count: 6 s frames reach 15 s with the third.
        {"{}", 6.0, 3, 18000.0f / 15000.0f},
        // A count: only the count ends the loop, however long the frames.
        {"{\"itercount\": 2}", 6.0, 2, 12000.0f / 4294967295.0f},
        {"{\"itercount\": 4}", 0.0, 4, 0.0f},
        // The body runs once before the count is tested.
        {"{\"itercount\": 0}", 0.0, 1, 0.0f},
        {"{\"itercount\": -7}", 0.0, 1, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rawConfig);
        LoopedTest test;
        test.frameSeconds = c.frameSeconds;
        test.start(c.rawConfig);
        EXPECT_EQ(test.frames, c.frames);
        EXPECT_EQ(test.calls, c.frames);
        EXPECT_NEAR(test.progress(), c.progress, 1e-6f);
    }
}

TEST(VideoLoop, CancelEndsTheLoopAfterThatFrame)
{
    LoopedTest test;
    test.cancelAtCall = 2;
    test.start("{\"itercount\": 10}");
    EXPECT_EQ(test.frames, -1);
    EXPECT_EQ(test.calls, 2);
}

TEST(VideoLoop, ClosingLinesGiveSecondsOfEachTimer)
{
    LogCapture log;
    LoopedTest test;
    test.frameSeconds = 1.5;
    test.start("{\"itercount\": 3}");
    test.timers.compute.accumulatedTicks = 2 * nanosecondsPerSecond;
    test.timers.read.accumulatedTicks = nanosecondsPerSecond / 4;
    log.lines.clear();
    cvx::logVideoTimes(3, test.timers);
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], "[INFO ]: iterCount: 3");
    EXPECT_EQ(log.lines[1], "[INFO ]:   2.00 sec - cl compute");
    EXPECT_EQ(log.lines[2], "[INFO ]:   0.25 sec - cl read");
    EXPECT_EQ(log.lines[3], "[INFO ]:   0.00 sec - gl render");
    EXPECT_EQ(log.lines[4].substr(0, 15), "[INFO ]:   4.50");
}

} // namespace
