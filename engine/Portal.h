/*
 * Holds a portal's outline, its plane and the rooms it joins.
 */
#pragma once

#include "engine/Vector3D.h"
#include "engine/Vector4D.h"

#include <string>
#include <vector>

namespace QXE
{

class XRoom;

// A polygon between two rooms.
struct Portal
{
    explicit Portal(const std::string& portalName) : name(portalName) {}

    std::string name;
    std::vector<Vector3D> vertices;
    Vector4D plane{0.0f, 0.0f, 0.0f, 1.0f};
    // Both rooms start null, and destroying a portal leaves them alone.
    XRoom* frontRoom = nullptr;
    XRoom* backRoom = nullptr;
};

} // namespace QXE
