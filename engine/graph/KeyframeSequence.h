#pragma once

#include "engine/graph/Object.h"

#include <cstdint>
#include <memory>

namespace QXE
{

// A sampled track in array form: keyCount key times and keyCount x components values. Whoever
// fills it allocates both arrays.
class KeyframeSequence : public Object
{
public:
    KeyframeSequence() : Object(KEYFRAME_SEQUENCE, std::string()) {}

    // Search hint: the key the sampler used last.
    std::int32_t cachedKey = 0;
    std::uint32_t components = 0;
    std::int32_t keyCount = 0;
    std::unique_ptr<std::int32_t[]> timesMs;
    std::unique_ptr<float[]> values;
};

} // namespace QXE
