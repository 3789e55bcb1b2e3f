// Segmented inclusive prefix unions of axis-aligned boxes, in place; built after
// rtm_segscan_common.cl, which gives the conventions and the multi-level scheme.
//
// A box is 32 bytes: the minimum corner, then the maximum corner, one float4 each (w unused, 0).
// Element i receives the union from its segment's first element to i, so the last element of a
// segment holds the segment's whole box.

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
    int flag = segmentStart(flags, gid, count);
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
// first segment start. localFlags holds WGSIZE ints.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
segscanBlockAdd_AABB(__global const AABB* blockValues, __global const int* flags, __global AABB* values, int count,
                     __local int* localFlags)
{
    if (takesCarry(flags, count, localFlags))
    {
        const int gid = get_global_id(0);
        const AABB carry = blockValues[get_group_id(0) - 1];
        values[gid].minCorner = fmin(values[gid].minCorner, carry.minCorner);
        values[gid].maxCorner = fmax(values[gid].maxCorner, carry.maxCorner);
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
