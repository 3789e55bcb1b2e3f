#pragma once

#include "cvx/Timer.h"

#include <cstdint>
#include <functional>

namespace cvx
{

class TestBaseCL;

namespace gl
{
class ScreenRenderer;
}

// The time budget of a test's measured loop.
constexpr uint32_t loopBudgetMs = 5000;

// The measured loop of a test that repeats one compute step and shows a picture after each.
// The step runs inside both timers, the frame (drawing and buffer swap) inside the total timer
// only; both are reset first. The loop runs at least once, then while the total time is below
// the budget and fewer than the test's itercount iterations were done (-1 means no limit).
// Returns the number of iterations, or -1 when the test was cancelled (seen after each frame).
int runTimedLoop(TestBaseCL& test, Timer& total, Timer& compute, gl::ScreenRenderer& renderer, int width,
                 int height, const std::function<void()>& step);

// Logs "iterCount: %s", "%s sec - cl compute" and "%s sec" at INFO.
void logLoopTimes(int iterations, const Timer& compute, const Timer& total);

} // namespace cvx
