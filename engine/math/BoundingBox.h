#pragma once

#include "engine/math/Vector3D.h"

namespace QXE
{

// The largest finite float: an empty box runs from +this to -this, so any point grows it.
constexpr float emptyBoxExtent = 3.4028235e38f;

struct BoundingBox
{
    Vector3D minimum{emptyBoxExtent, emptyBoxExtent, emptyBoxExtent};
    Vector3D maximum{-emptyBoxExtent, -emptyBoxExtent, -emptyBoxExtent};
};

// Grows the box to hold the other one.
inline void merge(BoundingBox& into, const BoundingBox& other)
{
    into.minimum.set(other.minimum.x < into.minimum.x ? other.minimum.x : into.minimum.x,
                     other.minimum.y < into.minimum.y ? other.minimum.y : into.minimum.y,
                     other.minimum.z < into.minimum.z ? other.minimum.z : into.minimum.z);
    into.maximum.set(other.maximum.x > into.maximum.x ? other.maximum.x : into.maximum.x,
                     other.maximum.y > into.maximum.y ? other.maximum.y : into.maximum.y,
                     other.maximum.z > into.maximum.z ? other.maximum.z : into.maximum.z);
}

// Component-wise float equality, so a NaN component is never equal.
inline bool equal(const Vector3D& a, const Vector3D& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace QXE
