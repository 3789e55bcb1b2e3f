#include "cvx/Timer.h"

#include <time.h>

namespace cvx
{

namespace
{

// Ticks per second of the clock; every timer construction reads it again.
std::int64_t tickFrequency = 1;

constexpr std::int64_t nanosecondsPerSecond = 1000000000;

std::int64_t readCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

std::int64_t scaled(std::uint64_t ticks, double unitsPerSecond)
{
    return static_cast<std::int64_t>(static_cast<double>(ticks) / static_cast<double>(tickFrequency) *
                                     unitsPerSecond);
}

} // namespace

Timer::Timer()
{
    // The monotonic clock counts nanoseconds.
    tickFrequency = nanosecondsPerSecond;
}

void Timer::start()
{
    startTicks = readCounter();
}

std::int64_t Timer::stop()
{
    const std::int64_t ticks = readCounter() - startTicks;
    accumulatedTicks += static_cast<std::uint64_t>(ticks);
    return ticks;
}

void Timer::reset()
{
    accumulatedTicks = 0;
}

std::int64_t Timer::elapsedMs() const
{
    return scaled(accumulatedTicks, 1000.0);
}

std::int64_t Timer::elapsedUs() const
{
    return scaled(accumulatedTicks, 1000000.0);
}

} // namespace cvx
