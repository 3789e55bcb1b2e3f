#pragma once

#include <cstdint>

namespace QXE
{

// How a segment turns its parameter into a value.
enum TrackKind : std::int32_t
{
    STEP = 0,
    // Like STEP, and evaluation answers -1 instead of the parameter.
    STEP_SIGNALLED = 1,
    SCALAR_LINEAR = 2,
    VECTOR_LINEAR = 3,
    ROTATION = 4,
    BEZIER = 5
};

// One interpolation piece of a track, owned by its leaf.
struct TrackSegment
{
    std::int32_t kind = STEP;
    float start = 0.0f;
    float end = 0.0f;
    float inverseDuration = 0.0f;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Inner Bezier controls of the first component; kept, but kind 5 gives the linear value.
    float c1 = 0.0f;
    float c2 = 0.0f;
};

} // namespace QXE
