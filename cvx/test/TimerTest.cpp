/*
 * Tests a stopwatch that adds up intervals in clock ticks and reports them in whole milliseconds
 * or microseconds. Two tests look at the tick counter directly, the last one measures real sleeps.
 */
#include "cvx/Timer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr std::uint64_t ticksPerMs = 1000000; // the monotonic clock counts nanoseconds
}

TEST(Timer, StartsEmpty)
{
    cvx::Timer timer;
    EXPECT_EQ(timer.startTicks, 0);
    EXPECT_EQ(timer.accumulatedTicks, 0u);
    EXPECT_EQ(timer.elapsedMs(), 0);
}

TEST(Timer, ElapsedTimeIsTruncated)
{
    cvx::Timer timer;
    // 1.5 ms is 1,500,000 ticks: cut down to 1 ms, but 1500 us exactly. Doubling the ticks gives 3
    // ms, so the cut affects the reading and not the stored sum.
    timer.accumulatedTicks = 3 * ticksPerMs / 2;
    EXPECT_EQ(timer.elapsedMs(), 1);
    EXPECT_EQ(timer.elapsedUs(), 1500);
    timer.accumulatedTicks *= 2;
    EXPECT_EQ(timer.elapsedMs(), 3);
}

TEST(Timer, AccumulatesIntervalsUntilReset)
{
    cvx::Timer timer;
    for (int i = 0; i < 2; ++i)
    {
        timer.start();
        // The sleep is the interval measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // stop returns the ticks of this interval alone. A sleep may last longer than asked, so
        // the checks set lower bounds and no upper ones.
        EXPECT_GE(timer.stop(), static_cast<std::int64_t>(2 * ticksPerMs));
    }
    EXPECT_GE(timer.elapsedMs(), 4);
    EXPECT_GE(timer.elapsedUs(), 4000);
    timer.reset();
    EXPECT_EQ(timer.elapsedUs(), 0);
}
