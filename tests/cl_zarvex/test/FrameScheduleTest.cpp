// Which frame each job renders, which results are shown and when a run ends, result by result.
#include "tests/cl_zarvex/RaytraceQXE.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{

constexpr std::uint32_t duration = 56000;

TEST(FrameSchedule, TimeModeFollowsTheComputeTimeOfEachShownFrame)
{
    FrameSchedule s(duration, -1);
    EXPECT_TRUE(s.timeMode());
    EXPECT_FALSE(s.ends(false));
    // The first result (time 0) sets the shown time to its worker's compute time.
    FrameSchedule::Step step = s.accept(0, 400);
    EXPECT_EQ(step.nextFrameMs, 400);
    EXPECT_TRUE(step.show);
    EXPECT_FLOAT_EQ(s.progress(), 400.0f / duration);
    // A second context's result of time 0 is stale: rescheduled 15 ms past the newest job, not shown.
    step = s.accept(0, 420);
    EXPECT_EQ(step.nextFrameMs, 415);
    EXPECT_FALSE(step.show);
    EXPECT_EQ(s.lastScheduled, 400u);
    EXPECT_EQ(s.framesSent, 2);
    // A result at the scheduled time is current again.
    step = s.accept(400, 56001);
    EXPECT_TRUE(step.show);
    EXPECT_EQ(s.reference, 56001u);
    // Past the animation's end the next result ends the run.
    EXPECT_TRUE(s.ends(false));
}

TEST(FrameSchedule, IterationModeStepsThroughTheAnimationAndEndsAtTheCount)
{
    FrameSchedule s(duration, 10);
    EXPECT_FALSE(s.timeMode());
    for (int i = 1; i <= 10; ++i)
    {
        ASSERT_FALSE(s.ends(false)) << i;
        const FrameSchedule::Step step = s.accept(0, 1000 * i);
        EXPECT_EQ(step.nextFrameMs, 5600 * i);
        EXPECT_TRUE(step.show);
        EXPECT_EQ(s.progress(), 0.0f) << "the shown time does not move in this mode";
    }
    EXPECT_TRUE(s.ends(false)) << "the 11th result ends the run";
}

TEST(FrameSchedule, EndsAtOnceForCountZeroAndOnCancel)
{
    EXPECT_TRUE(FrameSchedule(duration, 0).ends(false));
    EXPECT_TRUE(FrameSchedule(duration, -1).ends(true));
    EXPECT_TRUE(FrameSchedule(duration, 5).ends(true));
}

TEST(FrameSchedule, CountsBelowMinusOneRunInTimeMode)
{
    for (int count : {-2, -5, std::numeric_limits<int>::min()})
    {
        FrameSchedule s(duration, count);
        EXPECT_TRUE(s.timeMode()) << count;
        EXPECT_EQ(s.iterCount, -1) << count;
        const FrameSchedule::Step step = s.accept(0, 57000);
        EXPECT_EQ(step.nextFrameMs, 57000) << count;
        EXPECT_TRUE(s.ends(false)) << count << ": the run ends once the animation is past its end";
    }
}

TEST(FramesPerSecond, IsFramesOverComputeSecondsWithAtLeastOneMillisecond)
{
    struct Case
    {
        std::int64_t frames, computeMs;
        double expected;
    };
    for (const Case& c :
         {Case{10, 2000, 5.0}, Case{3, 1, 3000.0}, Case{3, 0, 3000.0}, Case{0, 0, 0.0}, Case{1, 250, 4.0}})
        EXPECT_DOUBLE_EQ(RaytraceQXE::framesPerSecond(c.frames, c.computeMs), c.expected)
            << c.frames << " frames in " << c.computeMs << " ms";
}

} // namespace
