#include "cvx/VideoLoop.h"

#include "cvx/FormatFixed.h"
#include "cvx/MeasuredRegion.h"
#include "cvx/TestBaseCL.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <climits>
#include <string>

namespace cvx
{

namespace
{
// Seconds, fixed with two decimals, right-aligned in six characters.
std::string seconds(const Timer& timer)
{
    return formatFixed(static_cast<float>(timer.elapsedMs() / 1000.0), 6, 2, ' ');
}
} // namespace

void VideoTimers::reset()
{
    total.reset();
    compute.reset();
    read.reset();
    render.reset();
}

int runVideoLoop(TestBaseCL& test, VideoTimers& timers, const std::function<void()>& frame)
{
    // -1 sets no count of its own: the time budget ends the loop.
    const bool counted = test.iterCount() != -1;
    const int frameLimit = counted ? test.iterCount() : INT_MAX;
    const uint32_t limitMs = counted ? videoLoopNoBudgetMs : videoLoopBudgetMs;
    measuredRegionStarts();
    timers.reset();
    int frames = 0;
    do
    {
        timers.total.start();
        frame();
        timers.total.stop();
        test.setProgress(static_cast<float>(timers.total.elapsedMs()) / static_cast<float>(limitMs));
        if (test.cancelled)
            return -1;
        ++frames;
    } while (static_cast<uint32_t>(timers.total.elapsedMs()) < limitMs && frames < frameLimit);
    return frames;
}

void logVideoTimes(int frames, const VideoTimers& timers)
{
    zu::log::report(zu::log::INFO, zu::format("iterCount: %s", frames));
    zu::log::report(zu::log::INFO, zu::format("%s sec - cl compute", seconds(timers.compute)));
    zu::log::report(zu::log::INFO, zu::format("%s sec - cl read", seconds(timers.read)));
    zu::log::report(zu::log::INFO, zu::format("%s sec - gl render", seconds(timers.render)));
    zu::log::report(zu::log::INFO, zu::format("%s sec", seconds(timers.total)));
}

} // namespace cvx
