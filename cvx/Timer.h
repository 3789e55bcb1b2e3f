#pragma once

#include <cstdint>

namespace cvx
{

// Accumulating stopwatch on the monotonic clock. Reads the clock directly and allocates
// nothing, so it can bracket short device operations.
class Timer
{
public:
    Timer();

    void start();
    // Adds the ticks since start() and returns them.
    std::int64_t stop();
    void reset();

    // Accumulated time, truncated toward zero.
    std::int64_t elapsedMs() const;
    std::int64_t elapsedUs() const;

    std::int64_t startTicks = 0;
    std::uint64_t accumulatedTicks = 0;
};

} // namespace cvx
