/*
 * Grows an axis-aligned box over packed x, y, z triples in one pass, then derives its center and
 * edge lengths.
 */
#include "engine/math/PointBounds.h"

#include <algorithm>

namespace QXE
{

PointBounds computePointBounds(int count, const float* points)
{
    PointBounds b;
    if (count <= 0 || !points)
        return b;
    // Starting from the first point keeps the origin out: x values 2 and 5 give 2 to 5, not 0 to
    // 5.
    b.minimum.set(points[0], points[1], points[2]);
    b.maximum = b.minimum;
    for (int i = 1; i < count; ++i)
    {
        const float* p = points + 3 * i;
        b.minimum.set(std::min(b.minimum.x, p[0]), std::min(b.minimum.y, p[1]), std::min(b.minimum.z, p[2]));
        b.maximum.set(std::max(b.maximum.x, p[0]), std::max(b.maximum.y, p[1]), std::max(b.maximum.z, p[2]));
    }
    b.center.set((b.maximum.x + b.minimum.x) * 0.5f, (b.maximum.y + b.minimum.y) * 0.5f,
                 (b.maximum.z + b.minimum.z) * 0.5f);
    b.size = b.maximum - b.minimum;
    return b;
}

} // namespace QXE
