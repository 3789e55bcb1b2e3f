#pragma once

#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

#include <string>
#include <vector>

namespace QXE
{

class XRoom;

// A polygon between two rooms.
struct Portal
{
    explicit Portal(const std::string& portalName) : name(portalName) {}

    // The plane through the first three vertices. With fewer than three the plane stays
    // (0, 0, 0, 1): such a portal separates nothing.
    void computePlane();
    // Front is the room whose box centre lies on the plane's positive side; with both centres
    // there nothing is set.
    void assignRooms(XRoom* a, XRoom* b);

    std::string name;
    std::vector<Vector3D> vertices;
    Vector4D plane{0.0f, 0.0f, 0.0f, 1.0f};
    XRoom* frontRoom = nullptr;
    XRoom* backRoom = nullptr;
};

} // namespace QXE
