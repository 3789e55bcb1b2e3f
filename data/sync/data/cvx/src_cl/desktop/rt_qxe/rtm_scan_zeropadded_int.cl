// Prefix sums of 32-bit integers.
//
// Convention shared with the radix sort and the BVH builder: the scan is inclusive (element i
// receives the sum of elements 0 to i) and the total is the last sum. Positions past the count
// count as zero.
//
// WGSIZE is the work-group size the host launches with; the kernels require it.

#ifndef WGSIZE
#error "WGSIZE must be defined"
#endif

// Scans each block of WGSIZE elements in place and writes the block's sum to element (group
// index) of the next level. scratch holds 2 * WGSIZE ints: two halves read and written in turn.
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
scanTraverse_INT(__global int* data, __global int* blockSums, int count, __local int* scratch)
{
    const int lid = get_local_id(0);
    const int gid = get_global_id(0);
    int value = gid < count ? data[gid] : 0;
    __local int* source = scratch;
    __local int* target = scratch + WGSIZE;
    source[lid] = value;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < WGSIZE; offset <<= 1)
    {
        if (lid >= offset)
            value += source[lid - offset];
        target[lid] = value;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local int* swap = source;
        source = target;
        target = swap;
    }
    if (gid < count)
        data[gid] = value;
    if (lid == WGSIZE - 1)
        blockSums[get_group_id(0)] = value;
}

// Adds to every element of block b the scanned sum of the blocks before it (inclusive scan of
// the level above: its element b - 1).
__kernel __attribute__((reqd_work_group_size(WGSIZE, 1, 1))) void
scanBlockAdd_INT(__global const int* blockSums, __global int* data, int count)
{
    const int group = get_group_id(0);
    const int gid = get_global_id(0);
    if (group > 0 && gid < count)
        data[gid] += blockSums[group - 1];
}

// One work-item scans the whole array: on a CPU one tight loop beats a chain of small launches.
__kernel void scanTraverseTask_INT(__global int* data, __global int* total, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
    {
        sum += data[i];
        data[i] = sum;
    }
    total[0] = sum;
}
