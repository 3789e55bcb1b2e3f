/*
 * Steps one shared state; the first call gives 1103527590 / 65536 = 16838.
 */
#include "engine/math/ClassicRandom.h"

#include <cstdint>

namespace QXE
{

namespace
{

std::uint32_t state = 1;

} // namespace

int classicRandom()
{
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state / 65536u) % 32768u);
}

} // namespace QXE
