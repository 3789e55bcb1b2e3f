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

// Inclusive prefix sum of 16 consecutive elements within one vector: four steps, each adding the
// vector shifted up by 1, 2, 4 and 8 elements.
__attribute__((always_inline)) inline int16 scanVector(int16 x)
{
    x += (int16)(0, x.s012, x.s3456, x.s789a, x.sbcde);
    x += (int16)(0, 0, x.s01, x.s2345, x.s6789, x.sabcd);
    x += (int16)((int4)(0), x.s0123, x.s4567, x.s89ab);
    return x + (int16)((int8)(0), x.s01234567);
}

// Elements per step of the task kernel: four vectors.
#define TASK_BLOCK 64

// One work-item scans the whole array: on a CPU one tight loop beats a chain of small launches.
// A plain running sum is one dependent addition per element; here four vectors are scanned
// independently and only their last elements join the running sum, which stays in a vector.
__kernel void scanTraverseTask_INT(__global int* data, __global int* total, int count)
{
    int16 carry = (int16)(0);
    const int blocks = count / TASK_BLOCK;
    for (int b = 0; b < blocks; ++b)
    {
        __global int* block = data + b * TASK_BLOCK;
        int16 x0 = scanVector(vload16(0, block));
        int16 x1 = scanVector(vload16(1, block));
        int16 x2 = scanVector(vload16(2, block));
        int16 x3 = scanVector(vload16(3, block));
        x0 += carry;
        x1 += x0.sffffffffffffffff;
        x2 += x1.sffffffffffffffff;
        x3 += x2.sffffffffffffffff;
        carry = x3.sffffffffffffffff;
        vstore16(x0, 0, block);
        vstore16(x1, 1, block);
        vstore16(x2, 2, block);
        vstore16(x3, 3, block);
    }
    int sum = carry.s0;
    for (int i = blocks * TASK_BLOCK; i < count; ++i)
    {
        sum += data[i];
        data[i] = sum;
    }
    total[0] = sum;
}
