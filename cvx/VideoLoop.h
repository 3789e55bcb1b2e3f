#pragma once

#include "cvx/Timer.h"

#include <cstdint>
#include <functional>

namespace cvx
{

class TestBaseCL;

// The clocks of a video test's frames: whole frames, the compute step, the
// read-back, drawing.
struct VideoTimers
{
    void reset();

    Timer total;
    Timer compute;
    Timer read;
    Timer render;
};

// Without an itercount the loop runs this long in total frame time.
constexpr uint32_t videoLoopBudgetMs = 15000;
// With an itercount only the count ends the loop.
constexpr uint32_t videoLoopNoBudgetMs = 4294967295u;

// The measured loop of the video tests. An absent itercount (-1) counts no
// limit of its own and ends the loop by the time budget. The timers are reset
// first; each pass runs frame() inside the total timer (frame() times its own
// compute, read and render parts), sets the progress to the total time over the
// limit, stops at once when the test was cancelled, and counts the frame. The
// body runs at least once. Marks the measured region's start before resetting the
// timers. Returns the number of frames, or -1 when cancelled.
int runVideoLoop(TestBaseCL& test, VideoTimers& timers, const std::function<void()>& frame);

// Logs "iterCount: %s" and the seconds of compute, read, render and total time
// at INFO.
void logVideoTimes(int frames, const VideoTimers& timers);

} // namespace cvx
