/*
 * Builds mesh nodes and switches their current material between two slots.
 */
#include "engine/Mesh.h"

namespace QXE
{

Mesh::Mesh(const std::string& meshName, Node* parentNode, Object* owningActor)
    : Node(meshName, MESH_NODE, parentNode, owningActor)
{
}

Mesh::~Mesh() = default;

void Mesh::setMaterials(Material* base, Material* alternate)
{
    material = base;
    materials[0] = base;
    materials[1] = alternate;
}

// An index other than 0 or 1 keeps the current material.
void Mesh::selectMaterial(int index)
{
    if (index == 0 || index == 1)
        material = materials[index];
}

} // namespace QXE
