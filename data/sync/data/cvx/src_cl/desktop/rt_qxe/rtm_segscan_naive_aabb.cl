// Segmented inclusive prefix unions of axis-aligned boxes, in place.
//
// A box is 32 bytes: the minimum corner, then the maximum corner, one float4 each (w unused, 0).
// Conventions shared with the BVH builder: a non-zero flag marks the FIRST element of a segment
// (element 0 always starts one); element i receives the union from its segment's first element
// to i, so the last element of a segment holds the segment's whole box.
//
// The multi-level scheme: each block is scanned within its segments, its carry (the last scanned
// box) and whether it holds a segment start go one level up; after the level above is scanned,
// every block unites the carry of the blocks before it into its elements before its first start.

#ifndef WGSIZE
#error "WGSIZE must be defined"
#endif

typedef struct
{
    float4 minCorner;
    float4 maxCorner;
} AABB;

// The empty box: finite, because fast-math builds assume finite values.
#define EMPTY_MIN ((float4)(FLT_MAX))
#define EMPTY_MAX ((float4)(-FLT_MAX))

// localMin and localMax hold WGSIZE float4, localFlags WGSIZE ints; each step reads, waits, then
// writes.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
segscanTraverse_AABB(__global AABB* values, __global const int* flags, __global AABB* blockValues,
                     __global int* blockFlags, int count, __local float4* localMin, __local float4* localMax,
                     __local int* localFlags)
{
    const int lid = get_local_id(0);
    const int gid = get_global_id(0);
    const bool inside = gid < count;
    float4 lo = inside ? values[gid].minCorner : EMPTY_MIN;
    float4 hi = inside ? values[gid].maxCorner : EMPTY_MAX;
    int flag = inside && flags[gid] != 0 ? 1 : 0;
    localMin[lid] = lo;
    localMax[lid] = hi;
    localFlags[lid] = flag;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < WGSIZE; offset <<= 1)
    {
        float4 earlierMin = lo;
        float4 earlierMax = hi;
        int earlierFlag = 0;
        if (lid >= offset)
        {
            earlierMin = localMin[lid - offset];
            earlierMax = localMax[lid - offset];
            earlierFlag = localFlags[lid - offset];
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        // A start inside my span cuts off everything before it.
        if (!flag)
        {
            lo = fmin(lo, earlierMin);
            hi = fmax(hi, earlierMax);
        }
        flag |= earlierFlag;
        localMin[lid] = lo;
        localMax[lid] = hi;
        localFlags[lid] = flag;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (inside)
    {
        values[gid].minCorner = lo;
        values[gid].maxCorner = hi;
    }
    if (lid == WGSIZE - 1)
    {
        blockValues[get_group_id(0)].minCorner = lo;
        blockValues[get_group_id(0)].maxCorner = hi;
        blockFlags[get_group_id(0)] = flag;
    }
}

// Block b unites the scanned carry of block b - 1 (level above) into its elements before its
// first segment start. localFlags holds WGSIZE ints for the running "start seen" flags.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
segscanBlockAdd_AABB(__global const AABB* blockValues, __global const int* flags, __global AABB* values, int count,
                     __local int* localFlags)
{
    const int group = get_group_id(0);
    // Uniform for the whole group, so no work-item misses a barrier.
    if (group == 0)
        return;
    const int lid = get_local_id(0);
    const int gid = get_global_id(0);
    int seen = gid < count && flags[gid] != 0 ? 1 : 0;
    localFlags[lid] = seen;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < WGSIZE; offset <<= 1)
    {
        const int earlier = lid >= offset ? localFlags[lid - offset] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        seen |= earlier;
        localFlags[lid] = seen;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (gid < count && !seen)
    {
        values[gid].minCorner = fmin(values[gid].minCorner, blockValues[group - 1].minCorner);
        values[gid].maxCorner = fmax(values[gid].maxCorner, blockValues[group - 1].maxCorner);
    }
}

// One work-item walks the whole array: on a CPU one tight loop beats a chain of small launches.
__kernel void segscanTraverseTask_AABB(__global AABB* values, __global const int* flags, int count)
{
    float4 lo = EMPTY_MIN;
    float4 hi = EMPTY_MAX;
    for (int i = 0; i < count; ++i)
    {
        const float4 boxMin = values[i].minCorner;
        const float4 boxMax = values[i].maxCorner;
        const bool start = flags[i] != 0;
        lo = start ? boxMin : fmin(lo, boxMin);
        hi = start ? boxMax : fmax(hi, boxMax);
        values[i].minCorner = lo;
        values[i].maxCorner = hi;
    }
}
