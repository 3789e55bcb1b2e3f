#pragma once

#include "tools/zarvex_bake/RtData.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The static scene's KD-tree with ropes, as the path tracer's data files hold it: built by the
// data tool, read back and walked by its checker.
namespace zarvex
{

using Vec3 = std::array<float, 3>;

struct Triangle
{
    Vec3 a, b, c;
};

struct Box
{
    Vec3 lo{0, 0, 0};
    Vec3 hi{0, 0, 0};

    static Box of(const Triangle& t);
    // Closed intervals: a triangle lying in a split plane belongs to both sides.
    bool overlaps(const Box& other) const;
};

struct KdOptions
{
    int maxDepth = 24;
    int leafSize = 8;
    int bins = 32;
};

struct KdTree
{
    Box bounds;
    std::vector<RtKdNode> nodes;
    std::vector<uint32_t> registry;      // the leaves' triangle lists, one after the other
    std::vector<uint32_t> nodeListStart; // per node: its list's start in registry, or kdNoList
    std::vector<Box> nodeBoxes;
    std::vector<std::array<int32_t, kdRopes>> ropes; // -x, +x, -y, +y, -z, +z
};

// Binned surface-area heuristic over the triangles' boxes, depth and leaf size bounded; each
// triangle is listed in every leaf its box overlaps.
KdTree buildKdTree(const std::vector<Triangle>& triangles, const KdOptions& options = {});

struct Ray
{
    Vec3 origin;
    Vec3 direction;
};

struct Hit
{
    int64_t triangle = -1;
    float distance = 0;
};

// Rays from points spread evenly through the box in directions spread evenly over the sphere;
// the same seed gives the same rays.
std::vector<Ray> randomRays(const Box& box, int count, uint32_t seed);

// Nearest hit past a small offset from the origin: one Moeller-Trumbore test. The rope walk calls
// it and the brute force repeats its arithmetic, so equal triangles give equal distances.
bool intersect(const Ray& ray, const Triangle& t, float& distance);
Hit nearestHitBruteForce(const Ray& ray, const std::vector<Triangle>& triangles);
// The nearest hits of count rays into hits, each as nearestHitBruteForce finds it.
void nearestHitsBruteForce(const Ray* rays, size_t count, const std::vector<Triangle>& triangles, Hit* hits);
// Walks the leaves along the ropes from where the ray enters the tree.
Hit nearestHitAlongRopes(const Ray& ray, const KdTree& tree, const std::vector<Triangle>& triangles);

// The five tree files and "kdaabb.dat" in `folder`; throws std::runtime_error naming a file that
// cannot be written or read, or that does not hold whole records.
void writeKdFiles(const std::string& folder, const KdTree& tree);
KdTree readKdFiles(const std::string& folder);

} // namespace zarvex
