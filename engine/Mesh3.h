#pragma once

#include "engine/Matrix4x4.h"
#include "engine/Node.h"
#include "engine/Vector3D.h"
#include "engine/Vector4D.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QXE
{

// Joint matrices a geometry carries, whatever its joint count: the device takes a fixed block.
constexpr int maxJoints = 32;
constexpr int texCoordSets = 4;

struct TexCoord
{
    float u = 0.0f;
    float v = 0.0f;
};

// Shared geometry: vertex streams, a full and a simplified triangle list over the same
// vertices and, when skinned, four joint influences per vertex. One per mesh file; every node
// that names the file shares it.
class Mesh3
{
public:
    explicit Mesh3(const std::string& geometryName);
    virtual ~Mesh3();
    Mesh3(const Mesh3&) = delete;
    Mesh3& operator=(const Mesh3&) = delete;

    virtual void reservedGeometryHook() {}

    bool isSkinned() const { return !jointIndices.empty(); }

    std::string name;
    std::int32_t useCount = 1;
    std::vector<TexCoord> texCoords[texCoordSets];
    std::vector<Vector3D> positions;
    std::vector<Vector3D> normals;
    std::vector<Vector3D> tangents;
    std::vector<Vector3D> extraVectors;
    std::vector<std::array<float, 4>> jointWeights;
    std::vector<std::array<std::uint8_t, 4>> jointIndices;
    std::vector<std::uint16_t> indices;
    std::vector<std::uint16_t> lodIndices;
    // Not owned.
    std::vector<Node*> jointNodes;
    Matrix4x4 jointMatrices[maxJoints];
    float jointRows[maxJoints][12] = {};
    float previousJointRows[maxJoints][12] = {};
    Vector3D texCoordScale{1.0f, 1.0f, 1.0f};
};

} // namespace QXE
