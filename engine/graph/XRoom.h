#pragma once

#include "engine/graph/Mesh.h"
#include "engine/graph/Object.h"
#include "engine/math/BoundingBox.h"

#include <memory>
#include <string>
#include <vector>

namespace QXE
{

struct PortalLink;

// A room of the static geometry: its meshes (owned), the links that name it and the union of
// its meshes' world boxes.
class XRoom : public Object
{
public:
    explicit XRoom(const std::string& roomName) : Object(ROOM, roomName) {}
    ~XRoom() override;

    int index = 0;
    std::vector<std::unique_ptr<Mesh>> meshes;
    // Not owned.
    std::vector<PortalLink*> links;
    BoundingBox box;
};

} // namespace QXE
