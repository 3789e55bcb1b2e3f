#pragma once

#include <functional>

namespace cvx
{

// Where a test's measured region begins: its programs are built, its warm-ups timed, and every
// kernel has run once, untimed, at each launch shape the region uses, so the OpenCL runtime
// compiles nothing inside it. Called right before the region's timers are reset.
void measuredRegionStarts();

// The suite's cold-cache tests watch that point; one observer per process, an empty function
// removes it. The observer may be called from several worker threads, one call at a time.
void setMeasuredRegionObserver(std::function<void()> observer);

} // namespace cvx
