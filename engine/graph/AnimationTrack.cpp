/*
 * Finds the pair of keys around a time and blends them, holding the first key before the track and
 * the last one after it. The segment found is remembered in the sequence, so playback that moves
 * forward resumes its search there.
 */
#include "engine/graph/AnimationTrack.h"

namespace QXE
{

namespace
{

void copyKey(float* output, const KeyframeSequence& s, std::int32_t key)
{
    // Keys are packed with components floats each, so the stride may exceed the three that are
    // copied.
    const float* v = s.values.get() + static_cast<std::size_t>(key) * s.components;
    for (int c = 0; c < 3; ++c)
        output[c] = v[c];
}

bool hasKeys(const KeyframeSequence* s)
{
    return s && s->keyCount > 0 && s->components >= 3 && s->timesMs && s->values;
}

} // namespace

void AnimationTrack::evaluate(float* output, std::int32_t timeMs)
{
    KeyframeSequence* s = sequence.get();
    if (kind != KEYFRAME_VECTOR || !hasKeys(s))
    {
        output[0] = output[1] = output[2] = 1.0f;
        return;
    }
    const std::int32_t* times = s->timesMs.get();
    const std::int32_t n = s->keyCount;
    if (timeMs < times[0])
        return copyKey(output, *s, 0);
    if (timeMs >= times[n - 1])
        return copyKey(output, *s, n - 1);

    // The cached key only shortens the search: a stale one falls back to the first key.
    std::int32_t i = s->cachedKey;
    if (i < 0 || i > n - 2 || !(timeMs > times[i]))
        i = 0;
    // Stops at the first segment whose end is not before timeMs. With times 0, 100, 200, time 150
    // gives i = 1 and x = 0.5. A single key never gets here, so key i + 1 exists.
    while (i < n - 2 && times[i + 1] < timeMs)
        ++i;
    s->cachedKey = i;
    const float x = static_cast<float>(timeMs - times[i]) / static_cast<float>(times[i + 1] - times[i]);
    const float* a = s->values.get() + static_cast<std::size_t>(i) * s->components;
    const float* b = a + s->components;
    for (int c = 0; c < 3; ++c)
        output[c] = (1.0f - x) * a[c] + x * b[c];
}

int AnimationTrack::timeState(std::int32_t timeMs) const
{
    const KeyframeSequence* s = sequence.get();
    if (!s || s->keyCount <= 0 || !s->timesMs)
        return -1;
    if (timeMs < s->timesMs[0])
        return -1;
    // With one key the answer is never 0.
    return timeMs >= s->timesMs[s->keyCount - 1] ? 1 : 0;
}

} // namespace QXE
