#pragma once

#include "engine/graph/Mesh3.h"
#include "engine/graph/Node.h"
#include "engine/materials/Material.h"
#include "engine/math/BoundingBox.h"
#include "engine/math/Vector3D.h"

#include <cstdint>
#include <string>

namespace QXE
{

class XRoom;

// A node that places a geometry and selects its material. It owns neither: the scene handler
// does.
class Mesh : public Node
{
public:
    Mesh() : Mesh(std::string(), nullptr, nullptr) {}
    Mesh(const std::string& meshName, Node* parentNode, Object* owningActor);
    ~Mesh() override;

    void setMaterials(Material* base, Material* alternate);
    // 0 base, 1 alternate.
    void selectMaterial(int index);
    // World box and centre of the geometry's positions; every axis at least 0.02 wide.
    void updateBounds();

    Vector3D boundsMin{emptyBoxExtent, emptyBoxExtent, emptyBoxExtent};
    Vector3D boundsMax{-emptyBoxExtent, -emptyBoxExtent, -emptyBoxExtent};
    Vector3D center;
    Mesh3* geometry = nullptr;
    Mesh3* fullGeometry = nullptr;
    Mesh3* lodGeometry = nullptr;
    Material* material = nullptr;
    std::string meshFile;
    Vector3D color;
    std::int32_t envMapIndex = 0;
    Material* materials[2] = {nullptr, nullptr};
    XRoom* room = nullptr;
};

} // namespace QXE
