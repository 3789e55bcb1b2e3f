#include "cvx/TimedLoop.h"

#include "cvx/FormatFixed.h"
#include "cvx/MeasuredRegion.h"
#include "cvx/TestBaseCL.h"
#include "cvx/gl/ScreenRenderer.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <climits>

namespace cvx
{

namespace
{
uint32_t milliseconds(const Timer& timer)
{
    return static_cast<uint32_t>(timer.elapsedMs());
}

// Seconds, fixed with two decimals, right-aligned in six characters.
std::string seconds(const Timer& timer)
{
    return formatFixed(milliseconds(timer) / 1000.0, 6, 2, ' ');
}
} // namespace

int runTimedLoop(TestBaseCL& test, Timer& total, Timer& compute, gl::ScreenRenderer& renderer, int width,
                 int height, const std::function<void()>& step)
{
    // -1 sets no limit of its own: the time budget ends the loop.
    const int limit = test.iterCount() == -1 ? INT_MAX : test.iterCount();
    measuredRegionStarts();
    total.reset();
    compute.reset();
    int i = 0;
    do
    {
        total.start();
        compute.start();
        step();
        compute.stop();
        renderer.render(width, height);
        if (test.gfxContext)
            test.gfxContext->swapBuffers();
        total.stop();
        test.setProgress(static_cast<float>(milliseconds(total) / double(loopBudgetMs)));
        if (test.cancelled)
            return -1;
        ++i;
    } while (milliseconds(total) < loopBudgetMs && i < limit);
    return i;
}

void logLoopTimes(int iterations, const Timer& compute, const Timer& total)
{
    zu::log::report(zu::log::INFO, zu::format("iterCount: %s", iterations));
    zu::log::report(zu::log::INFO, zu::format("%s sec - cl compute", seconds(compute)));
    zu::log::report(zu::log::INFO, zu::format("%s sec", seconds(total)));
}

} // namespace cvx
