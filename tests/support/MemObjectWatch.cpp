/*
 * Counts destroyed OpenCL memory objects through the runtime's destructor callback, with one
 * counter per watch. The callback raises the counter, and waitAllDestroyed polls it against the
 * number of objects watched.
 */
#include "tests/support/MemObjectWatch.h"

#include <deque>
#include <mutex>
#include <thread>

namespace
{
std::atomic<int>* newCounter()
{
    static std::mutex lock;
    static std::deque<std::atomic<int>> counters;
    const std::lock_guard<std::mutex> hold(lock);
    // A deque does not move its elements when it grows at the end, so counters handed out earlier
    // keep their addresses.
    return &counters.emplace_back(0);
}

void CL_CALLBACK countDestroyed(cl_mem, void* counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}
} // namespace

MemObjectWatch::MemObjectWatch() : destroyed_(newCounter()) {}

bool MemObjectWatch::watch(cl_mem object)
{
    if (clSetMemObjectDestructorCallback(object, countDestroyed, destroyed_) != CL_SUCCESS)
        return false;
    // Counted only once the callback is accepted; otherwise waitAllDestroyed would wait for a call
    // that never comes.
    ++watched_;
    return true;
}

bool MemObjectWatch::waitAllDestroyed(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The count is checked before the clock, so a watch with no objects succeeds even with a limit
    // of 0.
    while (destroyed() < watched_)
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
