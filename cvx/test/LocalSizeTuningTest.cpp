/*
 * Checks how candidates are timed and the fastest is chosen. The helper hands timeCandidates
 * invented times in place of real measurements and writes each callback and observer event into
 * one list. The tests compare that list to prove the order of calls, and the result to prove the
 * choice. The last cases cover an empty set and a run that throws.
 */
#include "cvx/LocalSizeTuning.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// Runs the candidates with the given times and records every call in order.
struct Recorded
{
    std::vector<std::string> calls;
    cvx::CandidateTimes result;
};

Recorded timeWith(const std::vector<std::int64_t>& timesUs)
{
    Recorded r;
    // The observer is set through a free function and outlasts this call unless it is cleared. It
    // refers to the local r, hence the reset below before returning.
    cvx::setCandidateTimingObserver(
        [&](std::size_t i, cvx::CandidateTiming point) {
            r.calls.push_back((point == cvx::CandidateTiming::starts ? "starts " : "ends ") +
                              std::to_string(i));
        });
    // The first callback is the untimed run, the second yields the time. Both write to the list
    // the observer uses, which makes their interleaving visible.
    r.result = cvx::timeCandidates(
        timesUs.size(), [&](std::size_t i) { r.calls.push_back("run " + std::to_string(i)); },
        [&](std::size_t i)
        {
            r.calls.push_back("time " + std::to_string(i));
            return timesUs[i];
        });
    cvx::setCandidateTimingObserver({});
    return r;
}

TEST(LocalSizeTuning, EachCandidateRunsUntimedRightBeforeItsTiming)
{
    const Recorded r = timeWith({30, 10, 20});
    const std::vector<std::string> expected = {"run 0", "starts 0", "time 0", "ends 0",
                                               "run 1", "starts 1", "time 1", "ends 1",
                                               "run 2", "starts 2", "time 2", "ends 2"};
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(r.result.timesUs, (std::vector<std::int64_t>{30, 10, 20}));
    EXPECT_EQ(r.result.fastest, 1u);
}

TEST(LocalSizeTuning, TheFastestWinsAndTheEarlierOnATie)
{
    // On a tie the lowest index wins: in 2, 1, 1, 0, 0 the smallest time is 0 and is first met at
    // index 3. A time of 0 counts like any other.
    const std::pair<std::vector<std::int64_t>, std::size_t> cases[] = {
        {{5, 5, 5, 5}, 0}, {{7, 3, 3, 9}, 1}, {{4}, 0}, {{9, 8, 7, 6}, 3}, {{0, 0}, 0}, {{2, 1, 1, 0, 0}, 3}};
    for (const auto& [times, winner] : cases)
    {
        EXPECT_EQ(timeWith(times).result.fastest, winner) << ::testing::PrintToString(times);
        // Choosing from finished times must agree with the choice made while timing.
        EXPECT_EQ(cvx::fastestCandidate(times), winner) << ::testing::PrintToString(times);
    }
}

TEST(LocalSizeTuning, NoCandidatesRunNothing)
{
    const Recorded r = timeWith({});
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(r.result.timesUs.empty());
    // With no candidates, fastest is 0 without being a valid index, so a caller has to check for
    // an empty set first.
    EXPECT_EQ(r.result.fastest, 0u);
}

// A failing run stops the step before its timing begins.
TEST(LocalSizeTuning, AFailingRunIsNotTimed)
{
    // The exception from the first untimed run must leave timeCandidates before the second
    // callback is reached, for this candidate and for the one after it.
    bool timed = false;
    EXPECT_THROW(cvx::timeCandidates(
                     2, [](std::size_t) { throw std::runtime_error("rejected local size"); },
                     [&](std::size_t)
                     {
                         timed = true;
                         return std::int64_t(1);
                     }),
                 std::runtime_error);
    EXPECT_FALSE(timed);
}

} // namespace
