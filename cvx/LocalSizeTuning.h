#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cvx
{

// A tuning step's candidates (local sizes, kernel variants) with the time each one took, in order,
// and the index of the fastest.
struct CandidateTimes
{
    std::vector<std::int64_t> timesUs;
    std::size_t fastest = 0;
};

// Times count candidates in order. Each one first runs once untimed through run(i): the OpenCL
// runtime compiles a kernel for a launch shape at its first enqueue, and that compile must stay
// out of the timing. Then time(i) measures the candidate at the same shapes and returns
// microseconds. The fastest is the earlier one on equal times; with no candidates it is 0.
CandidateTimes timeCandidates(std::size_t count, const std::function<void(std::size_t)>& run,
                              const std::function<std::int64_t(std::size_t)>& time);

// The index of the smallest time, the earlier one on equal times; 0 for an empty list.
std::size_t fastestCandidate(const std::vector<std::int64_t>& timesUs);

// The suite's cold-cache tests watch each candidate's timing: the observer is called with the
// candidate's index right before time(i) and right after it returns. One observer per process, an
// empty function removes it; called from several worker threads, one call at a time.
enum class CandidateTiming
{
    starts,
    ends
};
void setCandidateTimingObserver(std::function<void(std::size_t, CandidateTiming)> observer);

// What timeCandidates does around each time(i), for a warm-up that times its candidates its own way.
void markCandidateTiming(std::size_t candidate, CandidateTiming point);

} // namespace cvx
