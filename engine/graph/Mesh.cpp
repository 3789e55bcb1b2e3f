/*
 * Ties a node to a geometry and to one of two materials, and measures its box in world space.
 * updateBounds reads worldMatrix, so that matrix must be current before the call. Setting the
 * materials also selects the base one.
 */
#include "engine/graph/Mesh.h"

#include <algorithm>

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

void Mesh::selectMaterial(int index)
{
    // Other indices leave the current selection alone.
    if (index == 0 || index == 1)
        material = materials[index];
}

void Mesh::updateBounds()
{
    // Half the thinnest extent a box keeps, so flat geometry still has a volume.
    constexpr float minimumHalfExtent = 0.01f;
    boundsMin.set(emptyBoxExtent, emptyBoxExtent, emptyBoxExtent);
    boundsMax.set(-emptyBoxExtent, -emptyBoxExtent, -emptyBoxExtent);
    // Without positions the box keeps its empty start values and center its earlier value.
    if (!geometry || geometry->positions.empty())
        return;
    Vector3D sum;
    for (const Vector3D& p : geometry->positions)
    {
        const Vector3D w = transformPoint(worldMatrix, p);
        boundsMin.set(std::min(boundsMin.x, w.x), std::min(boundsMin.y, w.y), std::min(boundsMin.z, w.z));
        boundsMax.set(std::max(boundsMax.x, w.x), std::max(boundsMax.y, w.y), std::max(boundsMax.z, w.z));
        sum.set(sum.x + w.x, sum.y + w.y, sum.z + w.z);
    }
    // This is the average position, not the box middle: x values 0, 0 and 3 give 1, not 1.5.
    center = scaled(sum, 1.0f / static_cast<float>(geometry->positions.size()));
    const float mins[3] = {boundsMin.x, boundsMin.y, boundsMin.z};
    const float maxs[3] = {boundsMax.x, boundsMax.y, boundsMax.z};
    float newMin[3];
    float newMax[3];
    for (int a = 0; a < 3; ++a)
    {
        const float c = (mins[a] + maxs[a]) / 2.0f;
        // A flat axis at 5 becomes 4.99 to 5.01.
        const float h = std::max((maxs[a] - mins[a]) / 2.0f, minimumHalfExtent);
        newMin[a] = c - h;
        newMax[a] = c + h;
    }
    boundsMin.set(newMin[0], newMin[1], newMin[2]);
    boundsMax.set(newMax[0], newMax[1], newMax[2]);
}

} // namespace QXE
