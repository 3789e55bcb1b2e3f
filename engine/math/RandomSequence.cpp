#include "engine/math/RandomSequence.h"

namespace QXE
{

float RandomSequence::next()
{
    // Unsigned arithmetic: the counter wraps instead of overflowing, and the index is never
    // negative.
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
    const std::uint32_t index = static_cast<std::uint32_t>(counter) % randomTableSize;
    return static_cast<float>(randomTable[index]) / 65536.0f;
}

} // namespace QXE
