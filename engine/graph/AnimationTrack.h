#pragma once

#include "engine/graph/KeyframeSequence.h"
#include "engine/graph/Object.h"

#include <cstdint>
#include <memory>

namespace QXE
{

// A track of keyframes in memory, interpolated linearly between its keys.
class AnimationTrack : public Object
{
public:
    static constexpr std::int32_t KEYFRAME_VECTOR = 270;

    AnimationTrack() : Object(ANIMATION_TRACK, std::string()) {}

    // The first three components at timeMs; (1, 1, 1) for a track that is no keyframe track.
    void evaluate(float* output, std::int32_t timeMs);
    // -1 before the first key time, 1 at or after the last, 0 between.
    int timeState(std::int32_t timeMs) const;

    std::int32_t kind = 0;
    std::unique_ptr<KeyframeSequence> sequence;
};

} // namespace QXE
