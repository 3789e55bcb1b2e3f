#pragma once

#include "engine/math/Vector3D.h"

#include <vector>

namespace QXE
{

struct PointBounds
{
    Vector3D minimum;
    Vector3D maximum;
    Vector3D center;
    Vector3D size;
};

// Bounds of count points of three floats each; all zero for no points.
PointBounds computePointBounds(int count, const float* points);

static_assert(sizeof(Vector3D) == 3 * sizeof(float), "points packed as three floats");
inline PointBounds computePointBounds(const std::vector<Vector3D>& points)
{
    return computePointBounds(static_cast<int>(points.size()), points.empty() ? nullptr : &points.front().x);
}

} // namespace QXE
