// Segmented inclusive prefix sums of 32-bit integers, in place; built after
// rtm_segscan_common.cl, which gives the conventions and the multi-level scheme.
//
// Element i receives the sum from its segment's first element to i. Positions past the count
// hold 0 with no flag, which changes no sum.

// localValues and localFlags hold 2 * WGSIZE ints each: two halves read and written in turn.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
segscanTraverse_INT(__global int* values, __global const int* flags, __global int* blockValues,
                    __global int* blockFlags, int count, __local int* localValues, __local int* localFlags)
{
    const int lid = get_local_id(0);
    const int gid = get_global_id(0);
    int value = gid < count ? values[gid] : 0;
    int flag = segmentStart(flags, gid, count);
    __local int* sourceValues = localValues;
    __local int* targetValues = localValues + WGSIZE;
    __local int* sourceFlags = localFlags;
    __local int* targetFlags = localFlags + WGSIZE;
    sourceValues[lid] = value;
    sourceFlags[lid] = flag;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < WGSIZE; offset <<= 1)
    {
        if (lid >= offset)
        {
            // A start inside my span cuts off everything before it.
            if (!flag)
                value += sourceValues[lid - offset];
            flag |= sourceFlags[lid - offset];
        }
        targetValues[lid] = value;
        targetFlags[lid] = flag;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local int* swap = sourceValues;
        sourceValues = targetValues;
        targetValues = swap;
        swap = sourceFlags;
        sourceFlags = targetFlags;
        targetFlags = swap;
    }
    if (gid < count)
        values[gid] = value;
    if (lid == WGSIZE - 1)
    {
        blockValues[get_group_id(0)] = value;
        blockFlags[get_group_id(0)] = flag;
    }
}

// Block b adds the scanned carry of block b - 1 (level above) to its elements before its first
// segment start. scratch holds 2 * WGSIZE ints, of which the step uses the first WGSIZE.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
segscanBlockAdd_INT(__global const int* blockValues, __global const int* flags, __global int* values, int count,
                    __local int* scratch)
{
    if (takesCarry(flags, count, scratch))
        values[get_global_id(0)] += blockValues[get_group_id(0) - 1];
}

// One work-item walks the whole array: on a CPU one tight loop beats a chain of small launches.
__kernel void segscanTraverseTask_INT(__global int* values, __global const int* flags, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
    {
        const int value = values[i];
        sum = flags[i] != 0 ? value : sum + value;
        values[i] = sum;
    }
}
