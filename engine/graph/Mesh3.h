#pragma once

#include "engine/graph/Node.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{

class MeshFactory;
struct RunFolder;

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
    std::size_t vertexCount() const { return positions.size(); }

    // Per frame: all 32 joint matrices, 512 floats, whatever the joint count.
    void appendJointMatrices(std::vector<float>& out) const;
    // Four weights and four joint numbers (jointBase + index) per vertex.
    void getSkinningData(int jointBase, std::vector<float>& weights, std::vector<int>& joints) const;
    // Joint matrices from the joints' current and previous world matrices.
    void updateJointMatrices();

    // Built-in geometry; each appends indices from vertex 0, so it goes on an empty geometry.
    void createQuad(float minX, float maxX, float minY, float maxY, float z);
    void createLensFlare();
    void createParticles(unsigned count);
    void createSparkGeometry();

    // Geometries of at most limit joints each, holding every triangle that fits in one.
    void splitByJoints(MeshFactory& factory, std::vector<std::unique_ptr<Mesh3>>& out, unsigned limit,
                       const RunFolder& place) const;

    // Triangles in vertex-cache order, then vertices renumbered in order of first use.
    void optimizeVertexCache();
    void reorderTriangles(std::vector<std::uint16_t>& vertexOrder);
    void reorderVertices(const std::vector<std::uint16_t>& vertexOrder);

    // The simplified triangle list: read from name + ".lod" when it exists, else computed and
    // written there.
    void buildLod(const RunFolder& place, float threshold);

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
