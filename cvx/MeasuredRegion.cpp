/*
 * Tells a process-wide observer that a measured region begins.
 */
#include "cvx/MeasuredRegion.h"

#include <mutex>
#include <utility>

namespace cvx
{

namespace
{
std::mutex regionObserverMutex;
std::function<void()> regionObserver;
} // namespace

void measuredRegionStarts()
{
    // Held during the call, so the observer must not replace itself from inside.
    std::lock_guard<std::mutex> lock(regionObserverMutex);
    if (regionObserver)
        regionObserver();
}

void setMeasuredRegionObserver(std::function<void()> newObserver)
{
    std::lock_guard<std::mutex> lock(regionObserverMutex);
    regionObserver = std::move(newObserver);
}

} // namespace cvx
