// The BVH built on the device, read back and checked on the host: structure, boxes, and rays
// traced through it against brute force.
#include "tests/cl_zarvex/RTM_BVHBuild.h"
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/test/PrimitiveTestSupport.h"

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>

using rtmtest::Device;
using rtmtest::Path;

namespace
{

using Point = std::array<float, 4>;

enum class Scene
{
    Random,
    // Groups of four triangles around one centroid each: one Morton code per group.
    Clusters,
    // Every centroid in the same place: a single code.
    OneCell,
    // Every corner on the plane z = 0.
    Flat,
    // Every corner at one point.
    SinglePoint
};

// The names end up in the test names, so they have to be distinct and made of letters and digits.
// The empty string is reached only by a value outside the enumeration.
const char* sceneName(Scene scene)
{
    switch (scene)
    {
    case Scene::Random:
        return "Random";
    case Scene::Clusters:
        return "Clusters";
    case Scene::OneCell:
        return "OneCell";
    case Scene::Flat:
        return "Flat";
    case Scene::SinglePoint:
        return "SinglePoint";
    }
    return "";
}

// Static triangles ahead of the dynamic ones, whose corners the build must skip.
constexpr int staticTriangles = 5;
// Bytes of one scene triangle record; the build never reads them.
constexpr size_t triangleRecordBytes = 48;
constexpr int rayCount = 300;

// The lists are indexed differently: dynamic triangle t has its box and centroid at t, but its
// corners from 3 * (staticTriangles + t) on.
struct Geometry
{
    // Corners of all scene triangles, three per triangle.
    std::vector<Point> points;
    std::vector<rtm::AABB> boxes;
    std::vector<Point> centroids;
};

Point corner(float x, float y, float z)
{
    return {x, y, z, 0.0f};
}

Geometry makeGeometry(Scene scene, int count)
{
    // The scene values are 0 to 4, so count * 8 leaves room for them and each pair of count and
    // scene has its own seed: 2 triangles of Clusters give 17. Both build paths therefore get the
    // same triangles.
    std::mt19937 random(count * 8 + static_cast<int>(scene));
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
    Geometry geometry;
    // The static corners lie far outside the dynamic range of about 50. A build that took one of
    // them for a dynamic corner would inflate a box and fail the comparison with the expected
    // bounds.
    for (int t = 0; t < staticTriangles; ++t)
        for (int k = 0; k < 3; ++k)
            geometry.points.push_back(corner(1e6f, 1e6f, 1e6f));
    // OneCell and Flat keep this one center for all their triangles; Random draws a new one per
    // triangle and Clusters one per four.
    Point center = corner(place(random), place(random), place(random));
    for (int t = 0; t < count; ++t)
    {
        if (scene == Scene::Random || (scene == Scene::Clusters && t % 4 == 0))
            center = corner(place(random), place(random), place(random));
        std::array<Point, 3> corners;
        for (Point& c : corners)
            c = corner(center[0] + offset(random), center[1] + offset(random), center[2] + offset(random));
        if (scene == Scene::Clusters || scene == Scene::OneCell)
        {
            // The third corner balances the first two: the centroid stays at the group's center.
            for (int axis = 0; axis < 3; ++axis)
                corners[2][axis] = 3.0f * center[axis] - corners[0][axis] - corners[1][axis];
        }
        for (Point& c : corners)
        {
            if (scene == Scene::Flat)
                c[2] = 0.0f;
            if (scene == Scene::SinglePoint)
                c = corner(3.0f, -1.0f, 2.0f);
        }
        // Computed after the scene's adjustments, so boxes and centroids describe the corners that
        // are really uploaded.
        rtm::AABB box{};
        Point centroid = corner(0, 0, 0);
        for (int axis = 0; axis < 3; ++axis)
        {
            box.minCorner[axis] = std::min({corners[0][axis], corners[1][axis], corners[2][axis]});
            box.maxCorner[axis] = std::max({corners[0][axis], corners[1][axis], corners[2][axis]});
            centroid[axis] = (corners[0][axis] + corners[1][axis] + corners[2][axis]) / 3.0f;
        }
        geometry.points.insert(geometry.points.end(), corners.begin(), corners.end());
        geometry.boxes.push_back(box);
        // OneCell stores the exact center, because the rounded mean could differ in the last bits
        // from triangle to triangle and spoil the expected single code. Clusters keeps the
        // computed mean, so checkTree asks there only for fewer codes than triangles, not for an
        // exact number.
        geometry.centroids.push_back(scene == Scene::OneCell ? center : centroid);
    }
    return geometry;
}

struct Hit
{
    float t = std::numeric_limits<float>::infinity();
    int triangle = -1;

    // Equal distances are decided by the lower triangle index, so the result does not depend on
    // the order of the tests, which differs between bruteForce and walk. A miss compares as
    // infinity with a real index and thus never replaces the initial -1.
    bool operator<(const Hit& other) const
    {
        return t < other.t || (t == other.t && triangle < other.triangle);
    }
};

struct Ray
{
    Point origin;
    Point direction;
};

// Möller-Trumbore; the same code for brute force and the walk, so both agree bit for bit.
float intersect(const Ray& ray, const Point& a, const Point& b, const Point& c)
{
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float* d = ray.direction.data();
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                        d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A ray parallel to the plane or a triangle without area has a determinant near zero; it
    // counts as a miss before anything is divided by it.
    if (std::fabs(det) < 1e-12f)
        return std::numeric_limits<float>::infinity();
    const float s[3] = {ray.origin[0] - a[0], ray.origin[1] - a[1], ray.origin[2] - a[2]};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                        s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const float t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // Triangles are hit from both sides, since the sign of det is not tested. The distance is in
    // multiples of the direction's length, which is not normalized.
    if (u < 0.0f || v < 0.0f || u + v > 1.0f || t <= 0.0f)
        return std::numeric_limits<float>::infinity();
    return t;
}

// Slab test on a slightly grown box, so rounding never culls a real hit.
bool hitsBox(const Ray& ray, const rtm::AABB& box)
{
    // Starting at 0 rejects boxes wholly behind the origin and accepts those that contain it.
    double near = 0.0;
    double far = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis)
    {
        // The constant 1 keeps a margin on flat boxes: an extent of 0 grows by 0.0001 on each
        // side, an extent of 4 by 0.0005.
        const double margin = 1e-4 * (1.0 + box.maxCorner[axis] - box.minCorner[axis]);
        const double lo = box.minCorner[axis] - margin;
        const double hi = box.maxCorner[axis] + margin;
        const double o = ray.origin[axis];
        const double d = ray.direction[axis];
        // A ray parallel to the slab is either outside it for good or not limited by it. Dividing
        // by zero could give NaN when the origin lies on a face.
        if (d == 0.0)
        {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        double t0 = (lo - o) / d;
        double t1 = (hi - o) / d;
        // A negative direction meets the high face first: lo 1, hi 3, o 5 and d -1 give 4 and 2,
        // swapped to 2 and 4.
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far;
}

// What the device wrote, read back after a build.
struct Tree
{
    // Slots below internalCount are internal nodes, the rest leaves. Only the first uniqueCount
    // leaves are in use, one per distinct Morton code.
    int count = 0;
    int internalCount = 0;
    int uniqueCount = 0;
    std::vector<rtm::BVHNode> nodes;
    std::vector<rtm::AABB> boxes;
    std::vector<rtm::KeyValue> pairs;
};

Hit hitTriangle(const Geometry& geometry, const Ray& ray, int triangle)
{
    // Skips the static triangles: with five of them, dynamic triangle 2 has its corners at 21, 22
    // and 23.
    const int base = 3 * (staticTriangles + triangle);
    return {intersect(ray, geometry.points[base], geometry.points[base + 1], geometry.points[base + 2]),
            triangle};
}

Hit bruteForce(const Geometry& geometry, const Ray& ray, int count)
{
    Hit best;
    for (int triangle = 0; triangle < count; ++triangle)
        best = std::min(best, hitTriangle(geometry, ray, triangle));
    return best;
}

// Visits every node whose box the ray meets and does not prune by the best distance so far. A
// difference from bruteForce therefore points at the boxes, links or leaf ranges and not at the
// traversal order.
Hit walk(const Tree& tree, const Geometry& geometry, const Ray& ray)
{
    Hit best;
    std::vector<int> stack{0};
    while (!stack.empty())
    {
        const int slot = stack.back();
        stack.pop_back();
        if (!hitsBox(ray, tree.boxes[slot]))
            continue;
        const rtm::BVHNode& node = tree.nodes[slot];
        // The node's fields change meaning here: in a leaf, first is a position in the sorted
        // pairs and second the number of positions; in an internal node, both are child slots. The
        // pair's value leads from the position to the triangle.
        if (rtm::isLeafSlot(slot, tree.internalCount))
        {
            for (int position = node.first; position < node.first + node.second; ++position)
                best = std::min(best, hitTriangle(geometry, ray, tree.pairs[position].value));
            continue;
        }
        for (int child : {node.first, node.second})
            if (child != rtm::noChild)
                stack.push_back(child);
    }
    return best;
}

// Structure, boxes and nearest hits of one built tree.
void checkTree(const Tree& tree, const Geometry& geometry, Scene scene)
{
    const int count = tree.count;
    const int m = tree.uniqueCount;
    const int internalCount = tree.internalCount;

    // Codes: finite 30-bit values in ascending order; the pairs hold every triangle once.
    ASSERT_GE(m, 1);
    ASSERT_LE(m, count);
    std::vector<int> seenTriangle(count, 0);
    int runs = 0;
    for (int p = 0; p < count; ++p)
    {
        ASSERT_GE(tree.pairs[p].key, 0);
        ASSERT_LT(tree.pairs[p].key, 1 << 30);
        if (p > 0)
        {
            ASSERT_LE(tree.pairs[p - 1].key, tree.pairs[p].key) << "position " << p;
        }
        // Counts the places where a new code begins: keys 3, 3, 7 give two runs. This works only
        // because the keys are sorted, as asserted just above.
        runs += p == 0 || tree.pairs[p].key != tree.pairs[p - 1].key ? 1 : 0;
        // A failed ASSERT returns from checkTree, so a bad value never gets to index seenTriangle.
        ASSERT_GE(tree.pairs[p].value, 0);
        ASSERT_LT(tree.pairs[p].value, count);
        ++seenTriangle[tree.pairs[p].value];
    }
    EXPECT_EQ(runs, m) << "one leaf per distinct code";
    EXPECT_EQ(std::count(seenTriangle.begin(), seenTriangle.end(), 1), count);
    if (scene == Scene::OneCell || scene == Scene::SinglePoint)
    {
        EXPECT_EQ(m, 1);
    }
    if (scene == Scene::Clusters && count > 1)
    {
        EXPECT_LT(m, count) << "groups share codes";
    }

    // Walk from the root: every used slot once, leaves covering each sorted position once.
    const int usedInternal = count == 1 ? 0 : std::max(m - 1, 1);
    // usedInternal follows from m leaves needing m - 1 parents, except that a single code shared
    // by several triangles still has a root above its one leaf, and a lone triangle has no
    // internal slot at all. With count 5 and m 3, internal slots 0 and 1 and leaves 4 to 6 are
    // used, while 2, 3, 7 and 8 stay empty.
    std::vector<int> visits(tree.nodes.size(), 0);
    std::vector<int> positionLeaves(count, 0);
    std::vector<int> stack{0};
    while (!stack.empty())
    {
        const int slot = stack.back();
        stack.pop_back();
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, static_cast<int>(tree.nodes.size()));
        // Also ends the walk if the links form a cycle.
        ASSERT_EQ(++visits[slot], 1) << "slot " << slot << " reached twice";
        const rtm::BVHNode& node = tree.nodes[slot];
        const rtm::AABB& box = tree.boxes[slot];
        if (rtm::isLeafSlot(slot, internalCount))
        {
            ASSERT_LT(slot, internalCount + m) << "a used leaf";
            ASSERT_GE(node.second, 1);
            ASSERT_LE(node.first + node.second, count);
            rtm::AABB united = geometry.boxes[tree.pairs[node.first].value];
            for (int p = node.first; p < node.first + node.second; ++p)
            {
                ++positionLeaves[p];
                const rtm::AABB& triangleBox = geometry.boxes[tree.pairs[p].value];
                EXPECT_TRUE(rtmtest::contains(box, triangleBox)) << "leaf " << slot << " position " << p;
                united = rtmtest::unite(united, triangleBox);
                EXPECT_EQ(tree.pairs[p].key, tree.pairs[node.first].key) << "one code per leaf";
            }
            // Equality demands the tightest box, not just an enclosing one. It can be exact
            // because uniting boxes only picks minima and maxima and rounds nothing.
            EXPECT_EQ(box, united) << "leaf " << slot;
            continue;
        }
        ASSERT_LT(slot, usedInternal) << "a used internal node";
        ASSERT_GE(node.level, 0);
        ASSERT_LE(node.level, rtm::maxLevel);
        ASSERT_NE(node.first, rtm::noChild);
        rtm::AABB united = tree.boxes[node.first];
        stack.push_back(node.first);
        if (node.second != rtm::noChild)
        {
            stack.push_back(node.second);
            united = rtmtest::unite(united, tree.boxes[node.second]);
        }
        else
        {
            EXPECT_EQ(m, 1) << "only the single code's root has one child";
        }
        EXPECT_TRUE(rtmtest::contains(box, united)) << "internal " << slot;
        EXPECT_EQ(box, united) << "internal " << slot;
    }
    EXPECT_EQ(std::count(positionLeaves.begin(), positionLeaves.end(), 1), count)
        << "each position in one leaf";
    // No slot is visited twice, so this total shows that no used node is cut off from the root.
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), usedInternal + m) << "every used slot reached";

    // Unused slots are empty records.
    for (int slot = usedInternal; slot < internalCount; ++slot)
    {
        EXPECT_EQ(tree.nodes[slot].first, rtm::noChild) << slot;
        EXPECT_EQ(tree.nodes[slot].second, rtm::noChild) << slot;
        EXPECT_EQ(tree.nodes[slot].level, rtm::noLevel) << slot;
    }
    // A leaf without a code is recognized by its zero triangle count; its other fields are not
    // checked.
    for (int leaf = m; leaf < count; ++leaf)
        EXPECT_EQ(tree.nodes[rtm::leafSlot(leaf, internalCount)].second, 0) << "leaf " << leaf;

    rtm::AABB bounds = geometry.boxes[0];
    for (const rtm::AABB& box : geometry.boxes)
        bounds = rtmtest::unite(bounds, box);
    EXPECT_EQ(tree.boxes[0], bounds) << "the root box is the triangles' bounds";

    // Rays aimed at random triangles from around the scene, plus random ones that mostly miss.
    std::mt19937 random(count);
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int hits = 0;
    for (int r = 0; r < rayCount; ++r)
    {
        Ray ray;
        ray.origin = corner(unit(random) * 150.0f, unit(random) * 150.0f, unit(random) * 150.0f);
        const Point& target = geometry.centroids[pick(random)];
        // Four of five rays aim within 0.1 per axis of a centroid, so they meet the target near t
        // = 1; every fifth takes a random direction.
        for (int axis = 0; axis < 3; ++axis)
            ray.direction[axis] =
                r % 5 == 4 ? unit(random) : target[axis] + unit(random) * 0.1f - ray.origin[axis];
        ray.direction[3] = 0.0f;
        const Hit expected = bruteForce(geometry, ray, count);
        const Hit found = walk(tree, geometry, ray);
        hits += expected.triangle >= 0 ? 1 : 0;
        ASSERT_EQ(found.triangle, expected.triangle) << "ray " << r;
        // Exact comparison works because both searches call the same intersect with the same
        // corners.
        ASSERT_EQ(found.t, expected.t) << "ray " << r;
    }
    // Triangles shrunk to a point have no area, so intersect reports a miss for every ray.
    if (scene != Scene::SinglePoint)
    {
        EXPECT_GT(hits, 0) << "the rays test real hits";
    }
}

// Each case builds over every size of `treeSizes`.
using BuildCase = std::tuple<Path, Scene>;

// One triangle makes the root a leaf, two are the fewest with an internal node, and groupSize + 1
// goes just past one group.
const int treeSizes[] = {1, 2, rtmtest::groupSize + 1, 20000};

class BVHBuildTest : public testing::TestWithParam<BuildCase>
{
protected:
    // Bounds reduction and build as the calculator runs them every frame.
    Tree buildTree(Path path, int count, const Geometry& geometry)
    {
        Device& device = Device::instance();
        RTM_Reduction_AABB& reduction = device.primitive<RTM_Reduction_AABB>(path);
        RTM_BVHBuild& bvh = device.primitive<RTM_BVHBuild>(path);
        auto points = device.upload(geometry.points);
        auto triangles = device.upload(
            std::vector<uint8_t>((staticTriangles + count) * triangleRecordBytes, static_cast<uint8_t>(0)));
        auto boxes = device.upload(geometry.boxes);
        auto centroids = device.upload(geometry.centroids);
        // The link between the two primitives: the reduction writes the bounds here and the build
        // reads them.
        auto sceneBounds = device.upload(std::vector<rtm::AABB>(1));

        reduction.resize(count, rtmtest::groupSize);
        reduction.setBuffers(boxes.get(), sceneBounds.get());
        bvh.resize(count, rtmtest::groupSize);
        bvh.setBuffers(sceneBounds.get(), staticTriangles, triangles.get(), points.get(), boxes.get(),
                       centroids.get());
        // Room for the worst case of all codes distinct: count leaves and count - 1 internal
        // nodes, 39999 for 20000 triangles. EXPECT is used since ASSERT needs a function returning
        // void.
        EXPECT_EQ(bvh.nodeCount, 2 * count - 1);
        EXPECT_EQ(bvh.internalCount, count - 1);
        const rtm::BVHNode rootBeforeRun = device.download<rtm::BVHNode>(*bvh.nodes)[0];
        EXPECT_EQ(rootBeforeRun.first | rootBeforeRun.second | rootBeforeRun.level | rootBeforeRun.reserved,
                  0)
            << "slot 0 is zero once the buffers are bound";

        // The reduction has to run first, as the build takes its scene bounds from it. finish()
        // then waits for both before anything is read back.
        reduction.run();
        bvh.run();
        EXPECT_EQ(device.queue().finish(), CL_SUCCESS);

        Tree tree;
        tree.count = count;
        tree.internalCount = bvh.internalCount;
        tree.uniqueCount = device.download<int32_t>(*bvh.uniqueCountBuffer)[0];
        tree.nodes = device.download<rtm::BVHNode>(*bvh.nodes);
        tree.boxes = device.download<rtm::AABB>(*bvh.nodeBoxes);
        tree.pairs = device.download<rtm::KeyValue>(*bvh.mortonPairs);
        // Released only after the read-back, and before the uploaded buffers, which are locals, go
        // away.
        reduction.releaseBuffers();
        bvh.releaseBuffers();
        return tree;
    }
};

TEST_P(BVHBuildTest, HierarchyIsCompleteBoundedAndFindsTheNearestHits)
{
    const auto [path, scene] = GetParam();
    for (const int count : treeSizes)
    {
        SCOPED_TRACE(testing::Message() << count << " triangles");
        const Geometry geometry = makeGeometry(scene, count);
        // A fatal failure in checkTree leaves only that call, so the remaining sizes are still
        // tested.
        checkTree(buildTree(path, count, geometry), geometry, scene);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, BVHBuildTest,
                         testing::Combine(testing::Values(Path::Task, Path::Blocks),
                                          testing::Values(Scene::Random, Scene::Clusters, Scene::OneCell,
                                                          Scene::Flat, Scene::SinglePoint)),
                         [](const testing::TestParamInfo<BuildCase>& info)
                         {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique; path and scene together are.
                             return std::string(rtmtest::pathName(std::get<0>(info.param))) + "_" +
                                    sceneName(std::get<1>(info.param));
                         });

} // namespace
