/*
 * Builds a KD-tree over triangles by estimated ray cost, links its nodes with ropes, stores it as
 * flat files and reads it back. It also finds a ray's nearest hit in two independent ways, by
 * testing all triangles and by walking leaf to leaf along the ropes, so that the results can be
 * compared. Nodes, list starts, boxes and ropes are parallel arrays sharing one node index, with
 * the root at 0 and siblings side by side. Ropes can be set only once all nodes and their boxes
 * exist, and the rope walk needs both.
 */
#include "tools/zarvex_bake/KdTree.h"

#include "tools/zarvex_bake/RecordFiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>

namespace zarvex
{

Box Box::of(const Triangle& t)
{
    Box b;
    for (int a = 0; a < 3; ++a)
    {
        b.lo[a] = std::min({t.a[a], t.b[a], t.c[a]});
        b.hi[a] = std::max({t.a[a], t.b[a], t.c[a]});
    }
    return b;
}

// Boxes that merely touch count as overlapping: 0 to 1 and 1 to 2 on an axis share the plane at 1,
// and neither comparison rejects them.
bool Box::overlaps(const Box& other) const
{
    for (int a = 0; a < 3; ++a)
        if (lo[a] > other.hi[a] || hi[a] < other.lo[a])
            return false;
    return true;
}

namespace
{

float area(const Box& b)
{
    const float dx = b.hi[0] - b.lo[0], dy = b.hi[1] - b.lo[1], dz = b.hi[2] - b.lo[2];
    return 2.0f * (dx * dy + dy * dz + dz * dx);
}

// A leaf costs one intersection per triangle; a split one traversal step plus its children's
// intersections weighted by the chance a ray through the node meets them.
constexpr float traversalCost = 1.0f;

// Fills the tree's nodes, list starts, boxes and registry, leaving the ropes to setRopes. It keeps
// references to the options and the tree, so both must outlive it. Triangles are handled through
// their boxes only, which can place one in a leaf that its surface never enters.
class Builder
{
public:
    Builder(const std::vector<Triangle>& triangles, const KdOptions& options, KdTree& tree)
        : options_(options), tree_(tree)
    {
        boxes_.reserve(triangles.size());
        for (const Triangle& t : triangles)
            boxes_.push_back(Box::of(t));
    }

    // Creates the root first so that it gets index 0, where setRopes and the rope walk start. With
    // no triangles, refs is empty and the tree is a single leaf with a count of zero, provided
    // leafSize is not negative.
    void build()
    {
        std::vector<uint32_t> all(boxes_.size());
        Box bounds = boxes_.empty() ? Box{} : boxes_[0];
        for (uint32_t i = 0; i < all.size(); ++i)
        {
            all[i] = i;
            for (int a = 0; a < 3; ++a)
            {
                bounds.lo[a] = std::min(bounds.lo[a], boxes_[i].lo[a]);
                bounds.hi[a] = std::max(bounds.hi[a], boxes_[i].hi[a]);
            }
        }
        tree_.bounds = bounds;
        addNode();
        buildNode(0, bounds, std::move(all), 0);
    }

private:
    // Grows the per-node arrays together so that one index fits all of them. Growing may move
    // their storage, so the builder holds node indices and no references into these arrays.
    uint32_t addNode()
    {
        tree_.nodes.push_back({kdLeaf, 0.0f});
        tree_.nodeListStart.push_back(kdNoList);
        tree_.nodeBoxes.emplace_back();
        return uint32_t(tree_.nodes.size() - 1);
    }

    // A leaf keeps its triangle count above the two low bits and its list's first registry
    // position in nodeListStart. Lists are appended whole, so each is contiguous; a triangle in
    // several leaves appears once in each list.
    void makeLeaf(uint32_t node, const std::vector<uint32_t>& refs)
    {
        tree_.nodes[node] = {uint32_t(refs.size()) << 2 | kdLeaf, 0.0f};
        tree_.nodeListStart[node] = uint32_t(tree_.registry.size());
        tree_.registry.insert(tree_.registry.end(), refs.begin(), refs.end());
    }

    // Tries the planes between equal bins on each axis and returns true only if the cheapest split
    // costs less than a leaf, which is priced at one per triangle. The outputs are written
    // whenever a candidate improves the cost, so they are meaningful only on true.
    bool chooseSplit(const Box& box, const std::vector<uint32_t>& refs, int& bestAxis, float& bestSplit) const
    {
        // A box shrunk to a line or point has no surface area, and dividing by it below would be
        // meaningless.
        const float whole = area(box);
        if (whole <= 0.0f)
            return false;
        float best = float(refs.size());
        const int bins = options_.bins;
        std::vector<uint32_t> starts(bins), ends(bins);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = box.lo[axis], extent = box.hi[axis] - lo;
            if (!(extent > 0.0f))
                continue;
            std::fill(starts.begin(), starts.end(), 0);
            std::fill(ends.begin(), ends.end(), 0);
            auto binOf = [&](float v)
            {
                // With lo = 0, extent = 8 and 4 bins, v = 5 gives 2.5 and so bin 2. The clamp is
                // needed because v = 8 gives 4, one past the end, and because a triangle's box may
                // reach outside the node's.
                const int b = int((v - lo) / extent * float(bins));
                return std::clamp(b, 0, bins - 1);
            };
            for (uint32_t r : refs)
            {
                ++starts[binOf(boxes_[r].lo[axis])];
                ++ends[binOf(boxes_[r].hi[axis])];
            }
            // Starts in the bins below the plane count the triangles on the left; ends in those
            // bins are the ones taken off the right. With 10 triangles, 6 starting and 4 ending
            // below the plane, left is 6 and right is 6, since the 2 that straddle it count on
            // both sides.
            uint32_t left = 0, right = uint32_t(refs.size());
            for (int k = 1; k < bins; ++k)
            {
                left += starts[k - 1];
                right -= ends[k - 1];
                const float split = lo + extent * float(k) / float(bins);
                Box below = box, above = box;
                below.hi[axis] = split;
                above.lo[axis] = split;
                const float cost = traversalCost + (area(below) * left + area(above) * right) / whole;
                if (cost < best)
                {
                    best = cost;
                    bestAxis = axis;
                    bestSplit = split;
                }
            }
        }
        return best < float(refs.size());
    }

    void buildNode(uint32_t node, const Box& box, std::vector<uint32_t> refs, int depth)
    {
        tree_.nodeBoxes[node] = box;
        int axis = 0;
        float split = 0.0f;
        // The depth limit bounds the recursion even where each split still looks worthwhile.
        if (depth >= options_.maxDepth || int(refs.size()) <= options_.leafSize ||
            !chooseSplit(box, refs, axis, split))
            return makeLeaf(node, refs);
        std::vector<uint32_t> below, above;
        for (uint32_t r : refs)
        {
            // Both tests include the plane, so a triangle lying in it or only touching it goes to
            // both children and neither side can miss it. Order is preserved, which keeps each
            // leaf's list in ascending triangle index.
            if (boxes_[r].lo[axis] <= split)
                below.push_back(r);
            if (boxes_[r].hi[axis] >= split)
                above.push_back(r);
        }
        // Every triangle straddles the plane: splitting would only copy the list.
        if (below.size() == refs.size() && above.size() == refs.size())
            return makeLeaf(node, refs);
        // The list has been copied into the two halves; freeing it here keeps the recursion from
        // holding one full list per level.
        refs.clear();
        refs.shrink_to_fit();
        // The two children must be added back to back, because the node stores only the first
        // index and the second is found as first + 1. For first = 5 and axis 1 the word is 5 << 2
        // | 1 = 21. Recursing before the second call would put descendants between them.
        const uint32_t first = addNode();
        addNode();
        tree_.nodes[node] = {first << 2 | uint32_t(axis), split};
        Box lowBox = box, highBox = box;
        lowBox.hi[axis] = split;
        highBox.lo[axis] = split;
        buildNode(first, lowBox, std::move(below), depth + 1);
        buildNode(first + 1, highBox, std::move(above), depth + 1);
    }

    const KdOptions& options_;
    KdTree& tree_;
    std::vector<Box> boxes_;
};

// Moves a rope down to the smallest node that still holds the whole face of `box` it leaves by.
int32_t tightenRope(const KdTree& tree, int32_t rope, int face, const Box& box)
{
    // Face 2a is the low side of axis a and 2a + 1 the high side, so face 3 is the high y side.
    const int faceAxis = face / 2;
    const bool upward = face % 2 == 1;
    while (rope != kdNoRope && !isKdLeaf(tree.nodes[rope]))
    {
        const RtKdNode& n = tree.nodes[rope];
        const int axis = int(n.word & 3u);
        const int32_t first = int32_t(n.word >> 2);
        if (axis == faceAxis)
            rope = upward ? first : first + 1; // the child touching the face
        else if (n.split <= box.lo[axis])
            rope = first + 1;
        else if (n.split >= box.hi[axis])
            rope = first;
        else
            break;
    }
    return rope;
}

// Passes ropes from parent to children: a child inherits five faces, and the face on the split
// plane leads to its sibling. Each level tightens the ropes it was given, so the next continues
// from there. tree.ropes must already have one entry per node.
void setRopes(KdTree& tree, uint32_t node, std::array<int32_t, kdRopes> ropes)
{
    for (int face = 0; face < kdRopes; ++face)
        ropes[face] = tightenRope(tree, ropes[face], face, tree.nodeBoxes[node]);
    tree.ropes[node] = ropes;
    const RtKdNode n = tree.nodes[node];
    if (isKdLeaf(n))
        return;
    const int axis = int(n.word & 3u);
    const int32_t first = int32_t(n.word >> 2);
    std::array<int32_t, kdRopes> below = ropes, above = ropes;
    below[2 * axis + 1] = first + 1;
    above[2 * axis] = first;
    setRopes(tree, uint32_t(first), below);
    setRopes(tree, uint32_t(first + 1), above);
}

// Where a ray is inside a box, by slabs; a zero direction component leaves that slab open.
bool slabs(const Ray& ray, const Box& box, float& enter, float& leave, int& exitFace)
{
    enter = -std::numeric_limits<float>::infinity();
    leave = std::numeric_limits<float>::infinity();
    exitFace = -1;
    for (int a = 0; a < 3; ++a)
    {
        const float d = ray.direction[a], o = ray.origin[a];
        if (d == 0.0f)
        {
            // A ray parallel to this slab meets it everywhere or nowhere, so only the origin
            // decides. Dividing by zero instead could give a NaN when the origin lies on a plane.
            if (o < box.lo[a] || o > box.hi[a])
                return false;
            continue;
        }
        float t0 = (box.lo[a] - o) / d, t1 = (box.hi[a] - o) / d;
        int face = 2 * a + 1;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            face = 2 * a;
        }
        enter = std::max(enter, t0);
        if (t1 < leave)
        {
            leave = t1;
            exitFace = face;
        }
    }
    return enter <= leave;
}

// recordSize may be a multiple of sizeof(T): boxes are read as floats but checked in units of six,
// so 48 bytes pass as two boxes and return 12 floats. An empty file returns an empty vector.
template <typename T> std::vector<T> readVector(const std::string& path, size_t recordSize)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("File not found: " + path);
    in.seekg(0, std::ios::end);
    const size_t size = size_t(in.tellg());
    in.seekg(0);
    if (size % recordSize != 0)
        throw std::runtime_error(path + " does not hold whole records of " + std::to_string(recordSize) +
                                 " bytes");
    std::vector<T> v(size / sizeof(T));
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(size));
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    return v;
}

} // namespace

KdTree buildKdTree(const std::vector<Triangle>& triangles, const KdOptions& options)
{
    KdTree tree;
    Builder(triangles, options, tree).build();
    // The ropes are sized once the node count is final. The root starts with none on its six
    // faces, and that value marks where a walk leaves the tree.
    tree.ropes.resize(tree.nodes.size());
    std::array<int32_t, kdRopes> outside;
    outside.fill(kdNoRope);
    setRopes(tree, 0, outside);
    return tree;
}

namespace
{

constexpr float parallel = 1e-12f;
constexpr float minDistance = 1e-4f; // leaves the surface a ray starts on

} // namespace

// Solves for the hit point as a + u(b - a) + v(c - a), accepting either side of the triangle. The
// distance is in multiples of the direction's length, which need not be 1. For corners (0,0,0),
// (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1), u and v are 0.25 and the distance
// is 1. Use the distance only on true.
bool intersect(const Ray& ray, const Triangle& t, float& distance)
{
    const Vec3 e1{t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2]};
    const Vec3 e2{t.c[0] - t.a[0], t.c[1] - t.a[1], t.c[2] - t.a[2]};
    const Vec3& d = ray.direction;
    const Vec3 p{d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < parallel)
        return false;
    const float inv = 1.0f / det;
    const Vec3 s{ray.origin[0] - t.a[0], ray.origin[1] - t.a[1], ray.origin[2] - t.a[2]};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vec3 q{s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return distance > minDistance;
}

// Origins lie inside the box and directions are left unnormalised. The same seed repeats the rays
// with a given standard library, but the distributions' output may differ between libraries. A
// negative count gives no rays.
std::vector<Ray> randomRays(const Box& box, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Three normal components give a direction uniform over the sphere.
    std::normal_distribution<float> gauss;
    std::vector<Ray> rays(size_t(std::max(count, 0)));
    for (Ray& r : rays)
    {
        for (int a = 0; a < 3; ++a)
            r.origin[a] = box.lo[a] + unit(random) * (box.hi[a] - box.lo[a]);
        r.direction = {gauss(random), gauss(random), gauss(random)};
    }
    return rays;
}

Hit nearestHitBruteForce(const Ray& ray, const std::vector<Triangle>& triangles)
{
    Hit hit;
    nearestHitsBruteForce(&ray, 1, triangles, &hit);
    return hit;
}

void nearestHitsBruteForce(const Ray* rays, size_t count, const std::vector<Triangle>& triangles, Hit* hits)
{
    // A packet of rays, one array per component, tested against each triangle in turn: the
    // triangles are read once per packet instead of once per ray, and the loop over the packet has
    // no branches, so the compiler can run it on vector registers. Each ray's arithmetic is
    // intersect's, in the same order, so the hits are the same.
    constexpr size_t packet = 64;
    // Indices are kept as int32_t beside the floats, with -1 meaning no hit yet.
    if (triangles.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("more triangles than the brute force counts");
    for (size_t first = 0; first < count; first += packet)
    {
        // A short last packet repeats its last ray; those hits are dropped.
        const size_t n = std::min(packet, count - first);
        float ox[packet], oy[packet], oz[packet], dx[packet], dy[packet], dz[packet], best[packet];
        int32_t nearest[packet];
        for (size_t r = 0; r < packet; ++r)
        {
            const Ray& ray = rays[first + std::min(r, n - 1)];
            ox[r] = ray.origin[0];
            oy[r] = ray.origin[1];
            oz[r] = ray.origin[2];
            dx[r] = ray.direction[0];
            dy[r] = ray.direction[1];
            dz[r] = ray.direction[2];
            best[r] = 0.0f;
            nearest[r] = -1;
        }
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            const Triangle& t = triangles[i];
            const float e10 = t.b[0] - t.a[0], e11 = t.b[1] - t.a[1], e12 = t.b[2] - t.a[2];
            const float e20 = t.c[0] - t.a[0], e21 = t.c[1] - t.a[1], e22 = t.c[2] - t.a[2];
            const float a0 = t.a[0], a1 = t.a[1], a2 = t.a[2];
            const int32_t index = int32_t(i);
            for (size_t r = 0; r < packet; ++r)
            {
                const float p0 = dy[r] * e22 - dz[r] * e21;
                const float p1 = dz[r] * e20 - dx[r] * e22;
                const float p2 = dx[r] * e21 - dy[r] * e20;
                const float det = e10 * p0 + e11 * p1 + e12 * p2;
                const float inv = 1.0f / det;
                const float s0 = ox[r] - a0, s1 = oy[r] - a1, s2 = oz[r] - a2;
                const float u = (s0 * p0 + s1 * p1 + s2 * p2) * inv;
                const float q0 = s1 * e12 - s2 * e11;
                const float q1 = s2 * e10 - s0 * e12;
                const float q2 = s0 * e11 - s1 * e10;
                const float v = (dx[r] * q0 + dy[r] * q1 + dz[r] * q2) * inv;
                const float distance = (e20 * q0 + e21 * q1 + e22 * q2) * inv;
                // Comparisons with a NaN are false: a parallel triangle's quotients never hit.
                const bool hit = (std::fabs(det) >= parallel) & (u >= 0.0f) & (u <= 1.0f) & (v >= 0.0f) &
                                 (u + v <= 1.0f) & (distance > minDistance) &
                                 ((nearest[r] < 0) | (distance < best[r]));
                best[r] = hit ? distance : best[r];
                nearest[r] = hit ? index : nearest[r];
            }
        }
        for (size_t r = 0; r < n; ++r)
            hits[first + r] = nearest[r] < 0 ? Hit{} : Hit{nearest[r], best[r]};
    }
}

// Visits leaves from near to far and stops at the first that yields a hit. The triangles must be
// the list the tree was built from, since the registry holds indices into it.
Hit nearestHitAlongRopes(const Ray& ray, const KdTree& tree, const std::vector<Triangle>& triangles)
{
    Hit hit;
    float enter, leave;
    int face;
    // A negative exit parameter means the whole box lies behind the origin.
    if (tree.nodes.empty() || !slabs(ray, tree.bounds, enter, leave, face) || leave < 0.0f)
        return hit;
    float from = std::max(enter, 0.0f);
    int32_t node = 0;
    // A ray crosses each leaf at most once; the bound only stops a damaged tree from looping.
    for (size_t step = 0; step <= tree.nodes.size(); ++step)
    {
        const Vec3 p{ray.origin[0] + ray.direction[0] * from, ray.origin[1] + ray.direction[1] * from,
                     ray.origin[2] + ray.direction[2] * from};
        // A rope may end at an inner node, so the descent resumes there for the point where the
        // ray enters. A point exactly on a plane goes to the side the ray is heading for;
        // otherwise it could step back into the leaf it just left.
        while (!isKdLeaf(tree.nodes[node]))
        {
            const RtKdNode& n = tree.nodes[node];
            const int axis = int(n.word & 3u);
            const bool above = p[axis] > n.split || (p[axis] == n.split && ray.direction[axis] > 0);
            node = int32_t(n.word >> 2) + (above ? 1 : 0);
        }
        float leafEnter, leafLeave;
        slabs(ray, tree.nodeBoxes[node], leafEnter, leafLeave, face);
        // Keeps the walk from moving backwards when rounding puts the leaf's exit before the
        // current position.
        leafLeave = std::max(leafLeave, from);
        // Hits a rounding step outside the leaf still count: the next leaf may miss them.
        const float slack = 1e-4f * std::max(1.0f, leafLeave);
        const RtKdNode& leaf = tree.nodes[node];
        const uint32_t start = tree.nodeListStart[node];
        for (uint32_t i = 0; i < (leaf.word >> 2); ++i)
        {
            const uint32_t tri = tree.registry[start + i];
            float t;
            // A triangle can reach beyond this leaf, so a hit past its exit is left for a later
            // leaf, where something nearer may come first. The slack grows with distance: at an
            // exit of 50 it is 0.005, and below 1 it stays at 0.0001.
            if (intersect(ray, triangles[tri], t) && t >= from - slack && t <= leafLeave + slack &&
                (hit.triangle < 0 || t < hit.distance))
                hit = {int64_t(tri), t};
        }
        if (hit.triangle >= 0 || face < 0)
            return hit;
        // The exit face picks the rope, and the next leaf begins where this one ended.
        node = tree.ropes[node][face];
        if (node == kdNoRope)
            return hit;
        from = leafLeave;
    }
    return hit;
}

void writeKdFiles(const std::string& folder, const KdTree& tree)
{
    const std::string base = folder + "/";
    const RtBox box{{tree.bounds.lo[0], tree.bounds.lo[1], tree.bounds.lo[2], 0.0f},
                    {tree.bounds.hi[0], tree.bounds.hi[1], tree.bounds.hi[2], 0.0f}};
    writeRecords(base + "kdaabb.dat", &box, 1);
    writeRecords(base + "kdnodepool.dat", tree.nodes.data(), tree.nodes.size());
    writeRecords(base + "kdtriregistry.dat", tree.registry.data(), tree.registry.size());
    writeRecords(base + "kdnodetriid.dat", tree.nodeListStart.data(), tree.nodeListStart.size());
    std::vector<float> boxes;
    boxes.reserve(tree.nodeBoxes.size() * kdBoxFloats);
    for (const Box& b : tree.nodeBoxes)
        boxes.insert(boxes.end(), {b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]});
    writeRecords(base + "kdnodeAABBpp.dat", boxes.data(), boxes.size());
    writeRecords(base + "kdnoderope.dat", tree.ropes.data(), tree.ropes.size());
}

// Checks only that files open and hold whole records, plus the single bounds record. Matching
// array lengths and valid indices must be established before walking the result, as the walk
// indexes without bounds checks.
KdTree readKdFiles(const std::string& folder)
{
    const std::string base = folder + "/";
    KdTree tree;
    const auto box = readVector<RtBox>(base + "kdaabb.dat", sizeof(RtBox));
    if (box.size() != 1)
        throw std::runtime_error(base + "kdaabb.dat must hold exactly 32 bytes");
    tree.bounds.lo = {box[0].minCorner.x, box[0].minCorner.y, box[0].minCorner.z};
    tree.bounds.hi = {box[0].maxCorner.x, box[0].maxCorner.y, box[0].maxCorner.z};
    tree.nodes = readVector<RtKdNode>(base + "kdnodepool.dat", sizeof(RtKdNode));
    tree.registry = readVector<uint32_t>(base + "kdtriregistry.dat", 4);
    tree.nodeListStart = readVector<uint32_t>(base + "kdnodetriid.dat", 4);
    const auto boxes = readVector<float>(base + "kdnodeAABBpp.dat", 4 * kdBoxFloats);
    for (size_t i = 0; i + kdBoxFloats <= boxes.size(); i += kdBoxFloats)
        tree.nodeBoxes.push_back(
            {{boxes[i], boxes[i + 1], boxes[i + 2]}, {boxes[i + 3], boxes[i + 4], boxes[i + 5]}});
    tree.ropes = readVector<std::array<int32_t, kdRopes>>(base + "kdnoderope.dat", 4 * kdRopes);
    return tree;
}

} // namespace zarvex
