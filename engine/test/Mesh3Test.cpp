/*
 * Checks the geometry container: its built-in shapes, the joint matrices and vertex influences it
 * prepares for skinning, its split into parts with few joints, and the bounds a mesh derives from
 * it. Shapes are compared vertex by vertex with exact numbers. The split is judged by what must
 * survive it, since vertices and joints may be renumbered: triangles are compared by position, and
 * influences by the node they finally point to.
 */
#include "engine/graph/Mesh3.h"

#include "engine/graph/Mesh.h"
#include "engine/test/SceneTesting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

using QXE::Mesh3;

namespace
{

using Corner = std::tuple<float, float, float>;
using Triangle = std::array<Corner, 3>;

// Lists triangles by corner positions, so two meshes with different vertex numbering still compare
// equal. Corner order counts, and the multiset keeps duplicates. Writing t + 2 < size instead of
// subtracting avoids unsigned wrap-around on an empty index list.
std::multiset<Triangle> trianglesOf(const Mesh3& g)
{
    std::multiset<Triangle> out;
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3)
    {
        Triangle tri;
        for (std::size_t i = 0; i < 3; ++i)
        {
            const QXE::Vector3D& p = g.positions[g.indices[t + i]];
            tri[i] = {p.x, p.y, p.z};
        }
        out.insert(tri);
    }
    return out;
}

// The size is asserted first because the loop indexes both lists; a mismatch leaves this helper
// only, not the calling test. Values are compared exactly.
void expectPositions(const Mesh3& g, const std::vector<QXE::Vector3D>& expected)
{
    ASSERT_EQ(g.positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(g.positions[i].x, expected[i].x) << i;
        EXPECT_EQ(g.positions[i].y, expected[i].y) << i;
        EXPECT_EQ(g.positions[i].z, expected[i].z) << i;
    }
}

class Geometry : public enginetest::SceneFolder
{
};

} // namespace

TEST(EngineMesh3, BuiltInGeometries)
{
    Mesh3 quad("billboard");
    quad.createQuad(-1.0f, 1.0f, -2.0f, 2.0f, 0.5f);
    expectPositions(quad, {{-1, -2, 0.5f}, {1, -2, 0.5f}, {1, 2, 0.5f}, {-1, 2, 0.5f}});
    // Corners run round the quad, and both triangles share the diagonal from 0 to 2.
    EXPECT_EQ(quad.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(quad.texCoords[0][0].v, 1.0f);
    EXPECT_EQ(quad.texCoords[0][2].u, 1.0f);
    EXPECT_EQ(quad.texCoords[1][0].u, -1.0f);
    EXPECT_EQ(quad.texCoords[1][2].v, 1.0f);

    Mesh3 particles("particle");
    particles.createParticles(0);
    EXPECT_TRUE(particles.positions.empty());
    // Four vertices and six indices a particle: 3 give 12 and 18. Vertex 9 is the second corner of
    // particle 2, whose indices start at 12.
    particles.createParticles(3);
    ASSERT_EQ(particles.positions.size(), 12u);
    EXPECT_EQ(particles.positions[9].y, 2.0f);
    EXPECT_EQ(particles.texCoords[1].size(), 12u);
    ASSERT_EQ(particles.indices.size(), 18u);
    EXPECT_EQ(std::vector<std::uint16_t>(particles.indices.begin() + 12, particles.indices.end()),
              (std::vector<std::uint16_t>{8, 9, 10, 8, 10, 11}));

    Mesh3 flare("lens_flare");
    flare.createLensFlare();
    ASSERT_EQ(flare.positions.size(), 20u);
    EXPECT_TRUE(flare.texCoords[1].empty());
    // Half extents are a tenth of the noted size: w 10 gives x = -1, h 0.5 gives y = -0.05, and w
    // 1.8 gives 0.18 below.
    EXPECT_FLOAT_EQ(flare.positions[0].x, -1.0f);  // quad 0: w 10
    EXPECT_FLOAT_EQ(flare.positions[0].y, -0.05f); // h 0.5
    EXPECT_FLOAT_EQ(flare.positions[4].z, 0.35f);  // quad 1
    EXPECT_FLOAT_EQ(flare.positions[19].x, 0.18f); // quad 4: w 1.8
    EXPECT_FLOAT_EQ(flare.positions[19].z, 1.1f);
    EXPECT_FLOAT_EQ(flare.texCoords[0][5].u, 1.0f); // quad 1: u1
    EXPECT_FLOAT_EQ(flare.texCoords[0][6].v, 1.0f);
    EXPECT_EQ(std::vector<std::uint16_t>(flare.indices.begin() + 6, flare.indices.begin() + 12),
              (std::vector<std::uint16_t>{4, 5, 6, 6, 5, 7}));

    Mesh3 spark("spark_geom");
    spark.createSparkGeometry();
    expectPositions(
        spark,
        {{-1, 0, 0}, {1, 0, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, -1}, {0, -1, 1}});
    // Two upright quads cross at right angles, one in the plane z = 0 and one in x = 0. Their
    // triangles share the edge 1-2 (or 5-6) and wind in opposite directions.
    EXPECT_EQ(spark.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    EXPECT_TRUE(spark.texCoords[0].empty());
}

TEST(EngineMesh3, PerFrameSkinningData)
{
    QXE::Node a("a", QXE::PLAIN_NODE, nullptr, nullptr);
    QXE::Node b("b", QXE::PLAIN_NODE, nullptr, nullptr);
    a.inverseBindMatrix(3, 0) = -1.0f; // undo a bind position of x = 1
    a.worldMatrix(3, 1) = 5.0f;
    a.previousWorldMatrix(3, 1) = 4.0f;
    b.worldMatrix(0, 0) = 2.0f;

    Mesh3 g("skin");
    g.positions.resize(3);
    g.normals.resize(3);
    g.jointWeights = {{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}};
    g.jointIndices = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}};
    g.jointNodes = {&a, &b};
    // Each joint matrix is the inverse bind matrix followed by the world matrix. For joint 0 the
    // translation becomes (-1, 0, 0) + (0, 5, 0) = (-1, 5, 0).
    g.updateJointMatrices();
    EXPECT_EQ(g.jointMatrices[0](3, 0), -1.0f);
    EXPECT_EQ(g.jointMatrices[0](3, 1), 5.0f);
    EXPECT_EQ(g.jointMatrices[1](0, 0), 2.0f);
    EXPECT_EQ(g.jointMatrices[2](0, 0), 1.0f); // beyond the joints: still identity
    // Rows: the first three columns, column after column.
    EXPECT_EQ(g.jointRows[0][3], -1.0f);
    // Column c, row r lies at 4 * c + r, so the y translation (column 1, row 3) is at 7. The last
    // row of the matrix is thus spread over slots 3, 7 and 11.
    EXPECT_EQ(g.jointRows[0][7], 5.0f);
    EXPECT_EQ(g.previousJointRows[0][7], 4.0f);
    EXPECT_EQ(g.jointRows[1][0], 2.0f);
    // Unlike the full matrices, rows beyond the joints hold zeros, not an identity.
    EXPECT_EQ(g.jointRows[5][0], 0.0f);

    std::vector<float> matrices{42.0f};
    g.appendJointMatrices(matrices);
    // Appending keeps the 42 already there and adds all 32 matrices, used or not; hence the 1 in
    // the offsets below.
    ASSERT_EQ(matrices.size(), 1u + 32 * 16);
    EXPECT_EQ(matrices[1 + 13], 5.0f);
    EXPECT_EQ(matrices[1 + 16 * 31 + 15], 1.0f);

    std::vector<float> weights;
    std::vector<int> joints;
    g.getSkinningData(64, weights, joints);
    ASSERT_EQ(weights.size(), 12u);
    ASSERT_EQ(joints.size(), 12u);
    EXPECT_EQ(weights[4], 0.5f);
    // The base of 64 is added to all four slots of a vertex, including those of weight 0: {1, 0,
    // 1, 0} becomes 65, 64, 65, 64.
    EXPECT_EQ(joints, (std::vector<int>{64, 64, 64, 64, 64, 65, 64, 64, 65, 64, 65, 64}));
}

TEST_F(Geometry, TwentyJointsSplitIntoPalettesOfSixteen)
{
    std::vector<std::unique_ptr<QXE::Node>> joints;
    Mesh3 source("meshes/dancer.mesh");
    for (int j = 0; j < 20; ++j)
    {
        joints.push_back(
            std::make_unique<QXE::Node>("j" + std::to_string(j), QXE::PLAIN_NODE, nullptr, nullptr));
        source.jointNodes.push_back(joints.back().get());
    }
    // Triangle t's corners lean on joints t, t + 1 and t + 2 (each corner on two of them).
    for (int t = 0; t < 20; ++t)
        for (int i = 0; i < 3; ++i)
        {
            // x runs from 0 to 59 without repeats, so a position identifies its source vertex
            // later on.
            const float f = static_cast<float>(3 * t + i);
            source.positions.emplace_back(f, f * 0.5f, 1.0f);
            source.normals.emplace_back(0.0f, 1.0f, 0.0f);
            source.tangents.emplace_back(1.0f, 0.0f, 0.0f);
            source.texCoords[0].push_back({f, 0.0f});
            // Corner i is weighted to joints t + i and t + i + 1, so a triangle needs four joints;
            // the remainder makes triangle 18 use 18, 19, 0 and 1. All 20 joints carry weight,
            // which one palette of 16 cannot hold.
            const auto first = static_cast<std::uint8_t>((t + i) % 20);
            const auto second = static_cast<std::uint8_t>((t + i + 1) % 20);
            source.jointIndices.push_back({first, second, 7, 0});
            source.jointWeights.push_back({0.75f, 0.25f, 0.0f, 0.0f});
            source.indices.push_back(static_cast<std::uint16_t>(3 * t + i));
        }
    std::vector<std::unique_ptr<Mesh3>> parts;
    source.splitByJoints(handler.factories, parts, 16, files);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0]->name, "meshes/dancer.mesh_0_joints_16");
    EXPECT_EQ(parts[1]->name, "meshes/dancer.mesh_1_joints_16");

    std::multiset<Triangle> together;
    std::map<std::tuple<float, float, float>, std::size_t> sourceVertex;
    for (std::size_t v = 0; v < source.positions.size(); ++v)
        sourceVertex[{source.positions[v].x, source.positions[v].y, source.positions[v].z}] = v;
    for (const auto& part : parts)
    {
        EXPECT_LE(part->jointNodes.size(), 16u);
        EXPECT_FALSE(part->lodIndices.empty());
        const auto tris = trianglesOf(*part);
        together.insert(tris.begin(), tris.end());
        // Every weighted influence still names the source's joint.
        for (std::size_t v = 0; v < part->positions.size(); ++v)
        {
            // The lookup by exact floats works only if the split copies positions unchanged; at()
            // throws for a position the source lacks.
            const std::size_t s =
                sourceVertex.at({part->positions[v].x, part->positions[v].y, part->positions[v].z});
            for (std::size_t k = 0; k < 2; ++k)
                EXPECT_EQ(part->jointNodes[part->jointIndices[v][k]],
                          source.jointNodes[source.jointIndices[s][k]]);
            EXPECT_EQ(part->jointIndices[v][2], 7); // zero weight keeps its index
            EXPECT_EQ(part->jointWeights[v], source.jointWeights[s]);
        }
    }
    // Equal multisets mean that no triangle was lost, doubled or given another corner order.
    EXPECT_EQ(together, trianglesOf(source));
    EXPECT_EQ(source.indices.size(), 60u); // the source is left as it was
}

TEST(EngineMesh, BoundsOfOneVertexAndMore)
{
    Mesh3 one("one");
    one.positions = {{1.0f, 2.0f, 3.0f}};
    QXE::Mesh mesh;
    mesh.geometry = &one;
    mesh.worldMatrix(3, 0) = 10.0f;
    mesh.updateBounds();
    // A single vertex gets a box reaching 0.01 to each side, here around x = 1 + 10 = 11. The two
    // vertices further down get their exact extent.
    EXPECT_FLOAT_EQ(mesh.boundsMin.x, 10.99f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.x, 11.01f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.z, 3.01f);
    EXPECT_FLOAT_EQ(mesh.center.x, 11.0f);
    EXPECT_FLOAT_EQ(mesh.center.y, 2.0f);

    Mesh3 two("two");
    two.positions = {{0.0f, 0.0f, 0.0f}, {4.0f, 2.0f, 0.0f}};
    mesh.geometry = &two;
    mesh.updateBounds();
    EXPECT_FLOAT_EQ(mesh.boundsMin.x, 10.0f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.x, 14.0f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.y, 2.0f);
    EXPECT_FLOAT_EQ(mesh.center.x, 12.0f);
}
