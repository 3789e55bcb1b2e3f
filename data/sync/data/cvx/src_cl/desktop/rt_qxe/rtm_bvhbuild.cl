// Linear BVH over the dynamic triangles, rebuilt every frame (Karras's parallel construction over
// sorted 30-bit Morton codes).
//
// Shared with the scans, the radix sort and the BVH intersection:
// - A box is 32 bytes: the minimum corner, then the maximum corner, one float4 each (w 0). A
//   triangle's box is the minimum and maximum of its three corners.
// - The corners of scene triangle t are points 3t, 3t + 1 and 3t + 2. Triangles and points stay
//   in scene order; sorted position p holds the pair (code, dynamic triangle number) in mortonPairs,
//   so a hit at p is scene triangle firstTriangle + mortonPairs[p].y.
// - Scans are inclusive; a segment flag marks the FIRST element of a run of equal codes.
// - Node slots: with internalCount = n - 1, internal node k is slot k (the root is slot 0) and
//   leaf k is slot internalCount + k; a slot below internalCount is internal. A single triangle
//   has no internal node: its leaf is slot 0 and is the whole tree.
// - Node record, four ints:
//     internal: (left child slot, right child slot or NO_CHILD, box level, 0)
//     leaf:     (first sorted position, triangle count, NO_LEVEL, 0)
//   The box level of an internal node is the length of the common prefix of its range's codes
//   (0 to 32). A child's prefix is strictly longer than its parent's, so uniting boxes level by
//   level from 32 down to 0 completes every child before its parent, without atomics.
// - With m distinct codes the build uses internal slots 0 to m - 2 and leaf slots 0 to m - 1;
//   it writes empty records (no children, no triangles, no level) into the slots it leaves
//   unused. When all triangles share one code the root has the single leaf as its only child.

typedef struct
{
    float4 minCorner;
    float4 maxCorner;
} AABB;

#define NO_CHILD (-1)
#define NO_LEVEL (-1)
// The longest common prefix of two 32-bit codes.
#define MAX_LEVEL 32
// Smallest extent the Morton normalisation divides by: keeps flat axes finite.
#define MIN_EXTENT 1e-30f
// The empty box: finite, because fast-math builds assume finite values.
#define EMPTY_MIN ((float4)(FLT_MAX))
#define EMPTY_MAX ((float4)(-FLT_MAX))

// Helpers are always inlined: a call left in a kernel body keeps a CPU runtime from vectorising
// across work-items.
#define INLINE __attribute__((always_inline)) inline

// Spreads the low 10 bits of v so that two zero bits follow each.
INLINE uint expandBits(uint v)
{
    v = (v * 0x00010001u) & 0xFF0000FFu;
    v = (v * 0x00000101u) & 0x0F00F00Fu;
    v = (v * 0x00000011u) & 0xC30C30C3u;
    v = (v * 0x00000005u) & 0x49249249u;
    return v;
}

// Each triangle's centroid, normalised into the scene bounds and quantised to `cells` steps per
// axis (at most 1024), as an interleaved 30-bit code paired with the triangle's number.
__kernel void calculateMortonPairs(int count, int cells, __global const AABB* sceneBounds,
                                   __global const float4* centroids, __global int2* pairs)
{
    const int i = get_global_id(0);
    if (i >= count)
        return;
    const float4 origin = sceneBounds[0].minCorner;
    // A flat or single-point set has no extent on some axis: that axis quantises to cell 0.
    const float4 extent = fmax(sceneBounds[0].maxCorner - origin, (float4)(MIN_EXTENT));
    const float4 scaled = (centroids[i] - origin) * ((float)cells / extent);
    const uint4 cell = convert_uint4(clamp(scaled, (float4)(0.0f), (float4)(cells - 1)));
    const uint code = (expandBits(cell.x) << 2) | (expandBits(cell.y) << 1) | expandBits(cell.z);
    pairs[i] = (int2)((int)code, i);
}

// The sorted triangles' boxes. They are recomputed from the corners, which no kernel here
// writes: permuting triangleBoxes in place would race. Each work-item also rewrites its
// triangle's record (three float4: the first corner with w 1, then the two edges leaving it with
// w 0) in scene order from the corners the mesh update moved, for the BVH intersection.
__kernel void sortTrianglesWithMorton(int count, int firstTriangle, __global const int2* pairs,
                                      __global const float4* points, __global float4* triangles,
                                      __global AABB* triangleBoxes)
{
    const int i = get_global_id(0);
    if (i >= count)
        return;
    const int triangle = firstTriangle + pairs[i].y;
    const int corner = 3 * triangle;
    const float4 a = points[corner];
    const float4 b = points[corner + 1];
    const float4 c = points[corner + 2];
    const float4 noW = (float4)(1.0f, 1.0f, 1.0f, 0.0f);
    triangleBoxes[i].minCorner = fmin(fmin(a, b), c) * noW;
    triangleBoxes[i].maxCorner = fmax(fmax(a, b), c) * noW;
    triangles[3 * triangle] = (float4)(a.xyz, 1.0f);
    triangles[3 * triangle + 1] = (b - a) * noW;
    triangles[3 * triangle + 2] = (c - a) * noW;
}

// Flags the first element of every run of equal codes, for the segmented scans and for the leaf
// numbering.
__kernel void writeMortonBorders(int count, __global const int2* pairs, __global int* segmentFlags,
                                 __global int* uniqueFlags)
{
    const int i = get_global_id(0);
    if (i >= count)
        return;
    const int start = i == 0 || pairs[i].x != pairs[i - 1].x ? 1 : 0;
    segmentFlags[i] = start;
    uniqueFlags[i] = start;
}

__kernel void clearToOnes(__global int* values) { values[get_global_id(0)] = 1; }

// The last element of every run writes its run's leaf: after the inclusive scans it holds the
// leaf number + 1, the run's length and the run's united box.
__kernel void writeLeafNodes(int internalCount, __global const int2* pairs, __global const int* uniqueFlags,
                             __global const int* leafIndices, __global const int* segmentRanks,
                             __global const AABB* triangleBoxes, __global AABB* nodeBoxes, __global int4* nodes,
                             __global int* leafCodes)
{
    const int i = get_global_id(0);
    const int count = internalCount + 1;
    const int uniqueCount = leafIndices[count - 1];
    if (i == count - 1 || uniqueFlags[i + 1] != 0)
    {
        const int leaf = leafIndices[i] - 1;
        const int length = segmentRanks[i];
        nodes[internalCount + leaf] = (int4)(i - length + 1, length, NO_LEVEL, 0);
        nodeBoxes[internalCount + leaf] = triangleBoxes[i];
        leafCodes[leaf] = pairs[i].x;
    }
    if (i >= uniqueCount)
    {
        nodes[internalCount + i] = (int4)(0, 0, NO_LEVEL, 0);
        nodeBoxes[internalCount + i].minCorner = EMPTY_MIN;
        nodeBoxes[internalCount + i].maxCorner = EMPTY_MAX;
    }
}

// Length of the common prefix of leaf codes i and j; -1 outside the leaves.
INLINE int commonPrefix(__global const int* codes, int uniqueCount, int i, int j)
{
    if (j < 0 || j >= uniqueCount)
        return -1;
    return clz(codes[i] ^ codes[j]);
}

// Internal node i over the distinct codes (Karras 2012): find the direction and the far end of
// its range, then the split.
__kernel void buildBVHNodesKarras(__global const int* leafCodes, __global const int* uniqueCountBuffer,
                                  __global int4* nodes, int internalCount)
{
    const int i = get_global_id(0);
    if (i >= internalCount)
        return;
    const int uniqueCount = uniqueCountBuffer[0];
    if (i >= uniqueCount - 1)
    {
        // One distinct code: the root only wraps the single leaf, so the walk still starts at 0.
        nodes[i] = i == 0 ? (int4)(internalCount, NO_CHILD, 0, 0) : (int4)(NO_CHILD, NO_CHILD, NO_LEVEL, 0);
        return;
    }
    const int direction = commonPrefix(leafCodes, uniqueCount, i, i + 1) >
                                  commonPrefix(leafCodes, uniqueCount, i, i - 1)
                              ? 1
                              : -1;
    const int minPrefix = commonPrefix(leafCodes, uniqueCount, i, i - direction);
    int maxLength = 2;
    while (commonPrefix(leafCodes, uniqueCount, i, i + maxLength * direction) > minPrefix)
        maxLength <<= 1;
    int length = 0;
    for (int step = maxLength >> 1; step > 0; step >>= 1)
        if (commonPrefix(leafCodes, uniqueCount, i, i + (length + step) * direction) > minPrefix)
            length += step;
    const int end = i + length * direction;
    const int nodePrefix = commonPrefix(leafCodes, uniqueCount, i, end);
    int split = 0;
    int step = length;
    do
    {
        step = (step + 1) >> 1;
        if (commonPrefix(leafCodes, uniqueCount, i, i + (split + step) * direction) > nodePrefix)
            split += step;
    } while (step > 1);
    const int gamma = i + split * direction + min(direction, 0);
    const int left = min(i, end) == gamma ? internalCount + gamma : gamma;
    const int right = max(i, end) == gamma + 1 ? internalCount + gamma + 1 : gamma + 1;
    nodes[i] = (int4)(left, right, nodePrefix, 0);
}

// Box of one internal node from its children's.
INLINE void uniteChildren(__global AABB* nodeBoxes, int slot, int4 node)
{
    float4 lo = nodeBoxes[node.x].minCorner;
    float4 hi = nodeBoxes[node.x].maxCorner;
    if (node.y != NO_CHILD)
    {
        lo = fmin(lo, nodeBoxes[node.y].minCorner);
        hi = fmax(hi, nodeBoxes[node.y].maxCorner);
    }
    nodeBoxes[slot].minCorner = lo;
    nodeBoxes[slot].maxCorner = hi;
}

// All internal boxes by one work-item, level by level; the builder runs the per-level kernel
// below instead.
__kernel void buildBVHAABBsKarras(__global const int* uniqueCountBuffer, __global AABB* nodeBoxes,
                                  __global const int4* nodes, int internalCount)
{
    const int used = min(max(uniqueCountBuffer[0] - 1, 1), internalCount);
    for (int level = MAX_LEVEL; level >= 0; --level)
        for (int i = 0; i < used; ++i)
            if (nodes[i].z == level)
                uniteChildren(nodeBoxes, i, nodes[i]);
}

// The internal nodes of one box level unite their children's boxes, which earlier (deeper)
// levels completed.
__kernel void buildBVHAABBsCollapse(int level, __global const int* uniqueCountBuffer, __global AABB* nodeBoxes,
                                    __global const int4* nodes)
{
    const int i = get_global_id(0);
    // One distinct code still has the root wrapper at slot 0.
    if (i >= max(uniqueCountBuffer[0] - 1, 1))
        return;
    // Most nodes belong to other levels: read only the level before the whole record.
    if (((__global const int*)nodes)[4 * i + 2] != level)
        return;
    uniteChildren(nodeBoxes, i, nodes[i]);
}
