#include "cvx/MeasuredRegion.h"

#include <mutex>
#include <utility>

namespace cvx
{

namespace
{
std::mutex observerMutex;
std::function<void()> observer;
} // namespace

void measuredRegionStarts()
{
    std::lock_guard<std::mutex> lock(observerMutex);
    if (observer)
        observer();
}

void setMeasuredRegionObserver(std::function<void()> newObserver)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    observer = std::move(newObserver);
}

} // namespace cvx
