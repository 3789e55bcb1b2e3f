/*
 * Derives a portal's plane from its corners and uses it to decide which room lies in front.
 * computePlane has to run before assignRooms, which reads the plane.
 */
#include "engine/graph/Portal.h"

#include "engine/graph/XRoom.h"

namespace QXE
{

namespace
{

// Vectors at or below the threshold stay unchanged, avoiding a division by almost zero.
void normalizeLong(Vector3D& v)
{
    const float l = length(v);
    if (l > normalizeThreshold)
        v.set(v.x / l, v.y / l, v.z / l);
}

Vector3D centreOf(const XRoom& room)
{
    const BoundingBox& b = room.box;
    return {b.minimum.x + (b.maximum.x - b.minimum.x) * 0.5f,
            b.minimum.y + (b.maximum.y - b.minimum.y) * 0.5f,
            b.minimum.z + (b.maximum.z - b.minimum.z) * 0.5f};
}

} // namespace

void Portal::computePlane()
{
    if (vertices.size() < 3)
        return;
    Vector3D e1 = vertices[1] - vertices[0];
    Vector3D e2 = vertices[2] - vertices[0];
    normalizeLong(e1);
    normalizeLong(e2);
    Vector3D n = cross(e1, e2);
    normalizeLong(n);
    // Corners then evaluate to 0: normal (0, 0, 1) through z = 5 gives w = -5.
    plane.set(n.x, n.y, n.z, -dot(n, vertices[0]));
}

void Portal::assignRooms(XRoom* a, XRoom* b)
{
    if (!a || !b)
        return;
    const Vector3D n(plane.x, plane.y, plane.z);
    auto side = [&](const XRoom& room) { return dot(n, centreOf(room)) + plane.w; };
    if (side(*a) > 0.0f)
    {
        if (side(*b) > 0.0f)
            return;
        frontRoom = a;
        backRoom = b;
        return;
    }
    // Reached whenever a is not in front, whichever side b is on.
    frontRoom = b;
    backRoom = a;
}

} // namespace QXE
