#pragma once

#include <cstdint>

// Element layouts and conventions that the GPU primitives, their kernels (src_cl/desktop/rt_qxe/
// rtm_*.cl) and the BVH intersection share. The kernel files repeat them in their own words.
//
// - Scans are inclusive: element i receives the sum (or union) of elements 0 to i, and the total
//   is the last sum. Positions past the count count as zero.
// - A segment flag marks the FIRST element of a segment; element 0 always starts one.
// - The radix sort flags the pairs whose current key bit is clear; they go first.
// - The corners of scene triangle t are points 3t, 3t + 1 and 3t + 2; a triangle's box is the
//   minimum and maximum of its corners with w 0. The BVH build leaves triangles and points in
//   scene order: sorted position p holds (code, dynamic triangle number) in the Morton pairs, so a
//   hit at p is scene triangle firstTriangle + pair.value.
namespace rtm
{

// An axis-aligned box: the minimum corner, then the maximum corner (w unused, 0).
struct AABB
{
    float minCorner[4];
    float maxCorner[4];
};
static_assert(sizeof(AABB) == 32, "a box is two float4");

// A (key, value) element of the radix sort; the BVH build sorts (Morton code, triangle number).
struct KeyValue
{
    int32_t key;
    int32_t value;
};
static_assert(sizeof(KeyValue) == 8, "a pair is an int2");

// One BVH node slot. With internalCount = n - 1 triangles' worth of internal slots, internal node
// k is slot k (the root is slot 0) and leaf k is slot internalCount + k; a slot below
// internalCount is internal. A single triangle has no internal node: its leaf, slot 0, is the tree.
//   internal: (left child slot, right child slot or noChild, box level, 0)
//   leaf:     (first sorted position, triangle count, noLevel, 0)
// The box level is the length of the common prefix of the node's range of codes (0 to 32); a
// child's is strictly longer, so the box passes run from level 32 down to 0. Slots a build leaves
// unused hold empty records (no children or no triangles, noLevel). When every triangle shares
// one code, the root's only child is the single leaf.
struct BVHNode
{
    int32_t first;
    int32_t second;
    int32_t level;
    int32_t reserved;
};
static_assert(sizeof(BVHNode) == 16, "a node is an int4");

constexpr int32_t noChild = -1;
constexpr int32_t noLevel = -1;
// The box passes cover levels maxLevel down to 0.
constexpr int maxLevel = 32;

inline bool isLeafSlot(int slot, int internalCount)
{
    return slot >= internalCount;
}
inline int leafSlot(int leaf, int internalCount)
{
    return internalCount + leaf;
}

} // namespace rtm
