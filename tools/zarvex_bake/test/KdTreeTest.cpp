#include "tools/zarvex_bake/KdTree.h"

#include "tools/zarvex_bake/test/Scenes.h"
#include "zu/testing/Scratch.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zarvex;

namespace
{

int depthOf(const KdTree& tree, uint32_t node)
{
    const RtKdNode& n = tree.nodes[node];
    if (isKdLeaf(n))
        return 0;
    return 1 + std::max(depthOf(tree, n.word >> 2), depthOf(tree, (n.word >> 2) + 1));
}

void expectSameHit(const Hit& walked, const Hit& brute, size_t ray)
{
    if (walked.triangle == brute.triangle)
        return;
    // Two triangles met at the same distance (a shared edge) are both right.
    ASSERT_GE(walked.triangle, 0) << "ray " << ray;
    ASSERT_GE(brute.triangle, 0) << "ray " << ray;
    EXPECT_NEAR(walked.distance, brute.distance, 1e-4f * std::max(1.0f, brute.distance)) << "ray " << ray;
}

} // namespace

TEST(KdTree, BoundsDepthAndLeafSizesFollowTheOptions)
{
    const auto triangles = testScene(3000);
    const KdOptions options{12, 4, 16};
    const KdTree tree = buildKdTree(triangles, options);
    EXPECT_LE(depthOf(tree, 0), options.maxDepth);
    EXPECT_FLOAT_EQ(tree.bounds.lo[0], -10.0f);
    for (const Triangle& t : triangles)
        EXPECT_TRUE(tree.bounds.overlaps(Box::of(t)));
    size_t leaves = 0;
    for (const RtKdNode& n : tree.nodes)
        leaves += isKdLeaf(n);
    EXPECT_GT(leaves, 100u) << "the heuristic found splits worth making";
    // Each pair of children sits together after its parent.
    for (size_t i = 0; i < tree.nodes.size(); ++i)
    {
        if (!isKdLeaf(tree.nodes[i]))
        {
            EXPECT_GT(tree.nodes[i].word >> 2, i);
        }
    }
}

TEST(KdTree, RopeWalkFindsTheNearestHitOfBruteForce)
{
    const auto triangles = testScene(2000);
    const KdTree tree = buildKdTree(triangles);
    const auto rays = randomRays(tree.bounds, 3000, 11);
    int hits = 0;
    for (size_t r = 0; r < rays.size(); ++r)
    {
        const Hit brute = nearestHitBruteForce(rays[r], triangles);
        expectSameHit(nearestHitAlongRopes(rays[r], tree, triangles), brute, r);
        hits += brute.triangle >= 0;
    }
    EXPECT_GT(hits, 1500) << "most rays inside a closed-ish scene meet something";
}

// The brute force tests rays in packets: each ray's hit is exactly the one a search of every
// triangle with intersect finds, nearest first and the lower number on a tie, also for a last
// packet that is not full, rays along the axes past faces edge-on and rays that meet nothing.
TEST(KdTree, BruteForcePacketsFindEachRaysOwnNearestHit)
{
    const auto triangles = testScene(500);
    std::vector<Ray> rays = randomRays(buildKdTree(triangles).bounds, 150, 5);
    rays.push_back({{-30.0f, 0.5f, -7.0f}, {1, 0, 0}});
    rays.push_back({{-5.0f, 0.5f, -30.0f}, {0, 0, 1}});
    rays.push_back({{0.0f, 50.0f, 0.0f}, {0, 1, 0}});
    std::vector<Hit> hits(rays.size());
    nearestHitsBruteForce(rays.data(), rays.size(), triangles, hits.data());
    int met = 0;
    for (size_t r = 0; r < rays.size(); ++r)
    {
        Hit expected;
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            float t;
            if (intersect(rays[r], triangles[i], t) && (expected.triangle < 0 || t < expected.distance))
                expected = {int64_t(i), t};
        }
        ASSERT_EQ(hits[r].triangle, expected.triangle) << "ray " << r;
        ASSERT_EQ(hits[r].distance, expected.distance) << "ray " << r;
        EXPECT_EQ(nearestHitBruteForce(rays[r], triangles).triangle, expected.triangle) << "ray " << r;
        met += expected.triangle >= 0;
    }
    EXPECT_GT(met, 50);
    EXPECT_LT(hits.back().triangle, 0);
}

TEST(KdTree, RaysAlongAxesAndFromOutsideTheTree)
{
    const auto triangles = testScene(200);
    const KdTree tree = buildKdTree(triangles);
    const std::vector<Ray> rays = {
        {{0.5f, 20.0f, 0.5f}, {0, -1, 0}},    // straight down onto a roof or the floor
        {{-30.0f, 0.5f, -7.0f}, {1, 0, 0}},   // from outside, along a row of boxes
        {{-5.0f, 0.5f, -30.0f}, {0, 0, 1}},   // along a split plane between boxes
        {{0.0f, 50.0f, 0.0f}, {0, 1, 0}},     // away from the tree
        {{-4.0f, 3.0f, -4.0f}, {1, 0.0f, 1}}, // diagonal through box corners
    };
    for (size_t r = 0; r < rays.size(); ++r)
        expectSameHit(nearestHitAlongRopes(rays[r], tree, triangles),
                      nearestHitBruteForce(rays[r], triangles), r);
    EXPECT_LT(nearestHitAlongRopes(rays[3], tree, triangles).triangle, 0);
    EXPECT_GE(nearestHitAlongRopes(rays[0], tree, triangles).triangle, 0);
}

TEST(KdTree, FlatSceneAndSingleTriangle)
{
    const std::vector<Triangle> one = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
    const KdTree tree = buildKdTree(one);
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_TRUE(isKdLeaf(tree.nodes[0]));
    const Ray down{{0.2f, 1.0f, 0.2f}, {0, -1, 0}};
    EXPECT_EQ(nearestHitAlongRopes(down, tree, one).triangle, 0);
    EXPECT_NEAR(nearestHitAlongRopes(down, tree, one).distance, 1.0f, 1e-6f);
}

TEST(KdTree, FilesReadBackAsWritten)
{
    const KdTree tree = buildKdTree(testScene(500));
    const std::string folder = zutest::scratchFolder().string();
    writeKdFiles(folder, tree);
    const KdTree back = readKdFiles(folder);
    ASSERT_EQ(back.nodes.size(), tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i)
    {
        EXPECT_EQ(back.nodes[i].word, tree.nodes[i].word);
        EXPECT_EQ(back.nodes[i].split, tree.nodes[i].split);
        EXPECT_EQ(back.ropes[i], tree.ropes[i]);
        EXPECT_EQ(back.nodeListStart[i], tree.nodeListStart[i]);
        EXPECT_EQ(back.nodeBoxes[i].lo, tree.nodeBoxes[i].lo);
        EXPECT_EQ(back.nodeBoxes[i].hi, tree.nodeBoxes[i].hi);
    }
    EXPECT_EQ(back.registry, tree.registry);
    EXPECT_EQ(back.bounds.hi, tree.bounds.hi);
}
