/*
 * Tests vertex cache optimisation on small meshes whose outcome can be worked out by hand. The
 * main test gives each vertex a number that is written into all its streams, so after
 * optimizeVertexCache a lost triangle or a stream moved differently from the rest shows up as a
 * wrong mark. Other tests pin the score tables, the smallest inputs, ties, unused vertices and the
 * number of corners at which a mesh is left as it was.
 */
#include "engine/graph/VertexCache.h"

#include "engine/graph/Mesh3.h"

#include <gtest/gtest.h>
#include <set>

using QXE::Mesh3;

namespace
{

// A w x h grid of quads as triangles, with every stream marked by the vertex number.
void grid(Mesh3& g, int w, int h)
{
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
        {
            const float v = static_cast<float>(y * (w + 1) + x);
            g.positions.emplace_back(static_cast<float>(x), static_cast<float>(y), v);
            g.normals.emplace_back(v, 0.0f, 0.0f);
            g.tangents.emplace_back(0.0f, v, 0.0f);
            g.extraVectors.emplace_back(0.0f, 0.0f, v);
            g.texCoords[0].push_back({v, 1.0f});
            g.texCoords[1].push_back({1.0f, v});
            g.jointWeights.push_back({v, 0.0f, 0.0f, 0.0f});
            g.jointIndices.push_back({static_cast<std::uint8_t>(static_cast<int>(v) % 256), 1, 2, 3});
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // With w = 12 a row holds 13 vertices, so the first quad has a = 0, b = 1, c = 13, d =
            // 14 and gives triangles 0, 1, 13 and 1, 14, 13, which share the edge from b to c.
            const auto a = static_cast<std::uint16_t>(y * (w + 1) + x);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + w + 1);
            const auto d = static_cast<std::uint16_t>(c + 1);
            g.indices.insert(g.indices.end(), {a, b, c, b, d, c});
        }
}

// Triangles by the marks of their corners, in order within each triangle, rotated to start at
// the smallest so only the order of triangles is compared away.
std::multiset<std::array<float, 3>> markedTriangles(const Mesh3& g)
{
    // The z mark moves with its vertex, so the result does not depend on how vertices are
    // numbered. A multiset also notices when one triangle is doubled and another lost.
    std::multiset<std::array<float, 3>> out;
    for (std::size_t t = 0; t < g.indices.size(); t += 3)
        out.insert(
            {g.positions[g.indices[t]].z, g.positions[g.indices[t + 1]].z, g.positions[g.indices[t + 2]].z});
    return out;
}

} // namespace

TEST(EngineVertexCache, ScoreTables)
{
    // The test makes this call itself before reading the tables, so it does not rely on another
    // test having run first.
    QXE::initVertexCacheScores();
    const std::uint16_t positions[] = {5460, 5460, 5460, 7281, 6907, 6540, 6180, 5827};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(QXE::cachePositionScores[i], positions[i]) << i;
    // From 1 upwards these values match 14562 / sqrt(n) cut to a whole number: n = 2 gives
    // 10296.9, so 10296, and n = 4 gives 7281. Zero has its own entry, as the formula has no value
    // there.
    EXPECT_EQ(QXE::valenceScores[0], 0);
    EXPECT_EQ(QXE::valenceScores[1], 14562);
    EXPECT_EQ(QXE::valenceScores[2], 10296);
    EXPECT_EQ(QXE::valenceScores[3], 8407);
    EXPECT_EQ(QXE::valenceScores[4], 7281);
    EXPECT_EQ(QXE::valenceScores[31], 2615);
}

TEST(EngineVertexCache, KeepsTheTrianglesAndPermutesEveryStreamAlike)
{
    Mesh3 g("grid");
    // This makes 13 * 10 = 130 vertices and 216 triangles, so the marks stay below 256 and the
    // byte in jointIndices holds them without wrapping.
    grid(g, 12, 9);
    const auto before = markedTriangles(g);
    const std::size_t vertices = g.positions.size();
    g.optimizeVertexCache();
    EXPECT_EQ(markedTriangles(g), before);
    // An ASSERT, because the loop below reads every stream up to the old vertex count.
    ASSERT_EQ(g.positions.size(), vertices);
    for (std::size_t v = 0; v < vertices; ++v)
    {
        const float mark = g.positions[v].z;
        EXPECT_EQ(g.normals[v].x, mark);
        EXPECT_EQ(g.tangents[v].y, mark);
        EXPECT_EQ(g.extraVectors[v].z, mark);
        EXPECT_EQ(g.texCoords[0][v].u, mark);
        EXPECT_EQ(g.texCoords[1][v].v, mark);
        EXPECT_EQ(g.jointWeights[v][0], mark);
        EXPECT_EQ(g.jointIndices[v][0], static_cast<int>(mark) % 256);
    }
    // Vertices are numbered in order of first use.
    std::uint16_t next = 0;
    for (std::uint16_t i : g.indices)
    {
        // An index is either one seen before or exactly the next new one. The sequence 0, 1, 2, 1,
        // 3 passes, while 0, 2 fails because 1 was skipped.
        EXPECT_LE(i, next);
        if (i == next)
            ++next;
    }
}

TEST(EngineVertexCache, SmallCases)
{
    Mesh3 one("one");
    one.positions = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}};
    one.indices = {0, 1, 2};
    std::vector<std::uint16_t> order;
    one.reorderTriangles(order);
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(one.indices, (std::vector<std::uint16_t>{0, 1, 2}));

    Mesh3 reversed("reversed");
    reversed.positions = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {5, 5, 5}, {6, 6, 6}};
    reversed.indices = {2, 1, 0};
    // Corner 2 is met first and becomes vertex 0, and corner 0 is met last and becomes vertex 2.
    // The indices therefore read 0, 1, 2 while the positions with z = 2 and z = 0 change places.
    reversed.optimizeVertexCache();
    EXPECT_EQ(reversed.indices, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(reversed.positions[0].z, 2.0f);
    EXPECT_EQ(reversed.positions[2].z, 0.0f);
    // Vertices no triangle uses become zero entries at the end.
    EXPECT_EQ(reversed.positions[3].x, 0.0f);
    EXPECT_EQ(reversed.positions[4].z, 0.0f);

    // Equal scores: the lowest triangle number goes first.
    std::vector<std::int32_t> ordered;
    ASSERT_TRUE(QXE::orderTrianglesForVertexCache({0, 1, 2, 3, 4, 5}, 2, 6, ordered));
    EXPECT_EQ(ordered, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // A degenerate triangle is emitted like any other.
    ASSERT_TRUE(QXE::orderTrianglesForVertexCache({0, 0, 1, 1, 2, 3}, 2, 4, ordered));
    // Six entries are both triangles, and also show that the second call replaced the earlier
    // contents of ordered instead of adding to them.
    EXPECT_EQ(ordered.size(), 6u);
}

TEST(EngineVertexCache, AVertexOfMoreThan255CornersKeepsTheOrder)
{
    for (int fan : {255, 256})
    {
        // A fan around vertex 0, listed from its far end so a reorder renumbers it.
        Mesh3 g("fan");
        g.positions.emplace_back(0.0f, 0.0f, 0.0f);
        for (int t = 0; t < fan; ++t)
        {
            g.positions.emplace_back(static_cast<float>(t), 1.0f, 0.0f);
            g.positions.emplace_back(static_cast<float>(t), 2.0f, 0.0f);
            // With fan = 255 the first triangle is 0, 509, 510 and the last is 0, 1, 2. Numbering
            // by first use must then change the indices even if the triangles keep their order.
            const auto far = static_cast<std::uint16_t>(2 * (fan - 1 - t) + 1);
            g.indices.insert(g.indices.end(), {0, far, static_cast<std::uint16_t>(far + 1)});
        }
        const auto before = g.indices;
        const float firstX = g.positions[1].x;
        g.optimizeVertexCache();
        if (fan == 256)
        {
            EXPECT_EQ(g.indices, before);
            // Unchanged indices alone would not show that the vertices stayed too. Renumbering
            // from the first triangle 0, 511, 512 would put x = 255 at vertex 1, where x = 0
            // belongs.
            EXPECT_EQ(g.positions[1].x, firstX);
        }
        else
        {
            EXPECT_NE(g.indices, before);
        }
    }
}
