/*
 * Checks that AnimationTrack interpolates keyframes linearly, holds the end values outside them
 * and reports where a time lies relative to the keys. The keyframes helper builds a track, and
 * firstAt evaluates it and verifies the two dependent components on the way. Several tests watch
 * cachedKey, the segment remembered between evaluations, which may steer the search but must not
 * alter a value.
 */
#include "engine/graph/AnimationTrack.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using QXE::AnimationTrack;

namespace
{

// Keys at the times with values (v, 2v, 3v) and a fourth component the track never reads.
std::unique_ptr<AnimationTrack> keyframes(const std::vector<std::int32_t>& times,
                                          const std::vector<float>& values)
{
    auto track = std::make_unique<AnimationTrack>();
    track->kind = AnimationTrack::KEYFRAME_VECTOR;
    track->sequence = std::make_unique<QXE::KeyframeSequence>();
    QXE::KeyframeSequence& s = *track->sequence;
    s.components = 4;
    s.keyCount = static_cast<std::int32_t>(times.size());
    s.timesMs = std::make_unique<std::int32_t[]>(times.size());
    // Four floats per key, so key i starts at 4 * i.
    s.values = std::make_unique<float[]>(4 * times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        s.timesMs[i] = times[i];
        s.values[4 * i] = values[i];
        s.values[4 * i + 1] = 2.0f * values[i];
        s.values[4 * i + 2] = 3.0f * values[i];
        s.values[4 * i + 3] = -1.0f;
    }
    return track;
}

// Returns the first component after checking that the others are two and three times as large.
// Linear interpolation keeps those ratios, so each call tests all three outputs.
float firstAt(AnimationTrack& track, std::int32_t timeMs)
{
    float out[3] = {};
    track.evaluate(out, timeMs);
    EXPECT_FLOAT_EQ(out[1], 2.0f * out[0]);
    EXPECT_FLOAT_EQ(out[2], 3.0f * out[0]);
    return out[0];
}

} // namespace

TEST(EngineAnimationTrack, InterpolatesBetweenAndHoldsOutsideItsKeys)
{
    // At 150, halfway from 1 to 3, the value is 2. At 499, 99 hundredths of the way from 5 to -1,
    // it is 5 - 6 * 0.99 = -0.94.
    auto track = keyframes({100, 200, 400, 500}, {1.0f, 3.0f, 5.0f, -1.0f});
    EXPECT_EQ(track->type, QXE::ANIMATION_TRACK);
    const struct
    {
        std::int32_t time;
        float value;
    } cases[] = {
        {-1000, 1.0f}, {99, 1.0f},  {100, 1.0f},   {150, 2.0f},  {200, 3.0f},     {300, 4.0f},
        {400, 5.0f},   {450, 2.0f}, {499, -0.94f}, {500, -1.0f}, {100000, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(firstAt(*track, c.time), c.value) << c.time;
}

TEST(EngineAnimationTrack, OrderOfEvaluationNeverChangesAValue)
{
    std::vector<std::int32_t> times;
    std::vector<float> values;
    for (int i = 0; i < 50; ++i)
    {
        times.push_back(i * 20);
        // Values jump up and down (0, 4, 8, 1, 5, ...), so using a wrong segment is unlikely to
        // give the right result by chance.
        values.push_back(static_cast<float>((i * 37) % 11));
    }
    auto walked = keyframes(times, values);
    // Jumps both ways, lands on keys and beside them, and leaves the range 0 to 980 at both ends.
    // The walked track carries its cachedKey along, while each fresh one starts without a past.
    const std::int32_t order[] = {990, 5, 500, 499, 20, 21, 980, 0, 310, 300, 301, 1000, -3, 640};
    for (std::int32_t time : order)
    {
        auto fresh = keyframes(times, values);
        EXPECT_FLOAT_EQ(firstAt(*walked, time), firstAt(*fresh, time)) << time;
    }
    // A hint pointing anywhere, even outside the keys, still gives the same values.
    for (std::int32_t hint : {-7, 0, 48, 49, 1000})
    {
        // Time 333 lies between key 16 (320, value 9) and key 17 (340, value 2), so none of these
        // hints names the right segment. The result must still be 9 - 7 * 13 / 20 = 4.45.
        walked->sequence->cachedKey = hint;
        auto fresh = keyframes(times, values);
        EXPECT_FLOAT_EQ(firstAt(*walked, 333), firstAt(*fresh, 333)) << hint;
    }
}

TEST(EngineAnimationTrack, KeyTimeEndsTheSegmentBeforeIt)
{
    auto track = keyframes({0, 10, 20, 30}, {0.0f, 1.0f, 7.0f, 9.0f});
    EXPECT_FLOAT_EQ(firstAt(*track, 10), 1.0f);
    // The value at a key is the same from either side, so only cachedKey reveals that time 10 was
    // handled as the end of segment 0, not the start of segment 1.
    EXPECT_EQ(track->sequence->cachedKey, 0);
    EXPECT_FLOAT_EQ(firstAt(*track, 20), 7.0f);
    EXPECT_EQ(track->sequence->cachedKey, 1);
}

TEST(EngineAnimationTrack, OneKeyAndOtherKinds)
{
    auto single = keyframes({50}, {4.0f});
    for (std::int32_t time : {-10, 50, 60})
        EXPECT_FLOAT_EQ(firstAt(*single, time), 4.0f);

    auto other = keyframes({0, 100}, {4.0f, 8.0f});
    // A kind other than KEYFRAME_VECTOR ignores the keys: evaluate writes ones and timeState gives
    // 0.
    other->kind = 0;
    float out[3] = {};
    other->evaluate(out, 50);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(other->timeState(50), 0);

    AnimationTrack empty;
    empty.evaluate(out, 0);
    EXPECT_EQ(out[0], 1.0f);
}

TEST(EngineAnimationTrack, TimeStateAroundTheKeys)
{
    // The first key's time already counts as inside (0), but the last key's time counts as past
    // the end (1): 299 gives 0 and 300 gives 1.
    auto track = keyframes({100, 200, 300}, {0.0f, 1.0f, 2.0f});
    const struct
    {
        std::int32_t time;
        int state;
    } cases[] = {{-5, -1}, {99, -1}, {100, 0}, {250, 0}, {299, 0}, {300, 1}, {5000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(track->timeState(c.time), c.state) << c.time;
}
