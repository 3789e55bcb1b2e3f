/*
 * Runs and times tuning candidates one after another, then picks the quickest. A process-wide
 * observer, guarded by a mutex, is told just before and just after each timing.
 */
#include "cvx/LocalSizeTuning.h"

#include <mutex>
#include <utility>

namespace cvx
{

namespace
{
std::mutex candidateObserverMutex;
std::function<void(std::size_t, CandidateTiming)> candidateObserver;
} // namespace

void markCandidateTiming(std::size_t candidate, CandidateTiming point)
{
    // The lock is held through the call, so the observer must not mark a timing or set an observer
    // itself: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(candidateObserverMutex);
    if (candidateObserver)
        candidateObserver(candidate, point);
}

CandidateTimes timeCandidates(std::size_t count, const std::function<void(std::size_t)>& run,
                              const std::function<std::int64_t(std::size_t)>& time)
{
    CandidateTimes result;
    for (std::size_t i = 0; i < count; ++i)
    {
        run(i);
        markCandidateTiming(i, CandidateTiming::starts);
        result.timesUs.push_back(time(i));
        markCandidateTiming(i, CandidateTiming::ends);
    }
    result.fastest = fastestCandidate(result.timesUs);
    return result;
}

std::size_t fastestCandidate(const std::vector<std::int64_t>& timesUs)
{
    std::size_t best = 0;
    // The strict comparison keeps the earlier of equal times: 5, 3, 3 gives index 1.
    for (std::size_t i = 1; i < timesUs.size(); ++i)
        if (timesUs[i] < timesUs[best])
            best = i;
    return best;
}

void setCandidateTimingObserver(std::function<void(std::size_t, CandidateTiming)> newObserver)
{
    std::lock_guard<std::mutex> lock(candidateObserverMutex);
    candidateObserver = std::move(newObserver);
}

} // namespace cvx
