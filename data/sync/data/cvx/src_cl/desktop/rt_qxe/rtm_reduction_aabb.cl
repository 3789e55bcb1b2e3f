// Union of axis-aligned boxes.
//
// A box is 32 bytes: the minimum corner, then the maximum corner, one float4 each (w unused, 0).
// Every kernel of the BVH build and the BVH intersection shares this order.
//
// The union is idempotent, so work-items past the count load a box their group already holds
// instead of an empty-box sentinel.

typedef struct
{
    float4 minCorner;
    float4 maxCorner;
} AABB;

// Unites the boxes of one work-group into box number (group index) of the next level.
__kernel void reduction_AABB(__global const AABB* in, __global AABB* out, int count,
                             __local float4* localMin, __local float4* localMax)
{
    const int lid = get_local_id(0);
    const int size = get_local_size(0);
    const int gid = get_global_id(0);
    const int source = gid < count ? gid : get_group_id(0) * size;
    localMin[lid] = in[source].minCorner;
    localMax[lid] = in[source].maxCorner;
    barrier(CLK_LOCAL_MEM_FENCE);
    // Pairwise strides: any work-group size, not only powers of two.
    for (int stride = 1; stride < size; stride <<= 1)
    {
        if ((lid & (2 * stride - 1)) == 0 && lid + stride < size)
        {
            localMin[lid] = fmin(localMin[lid], localMin[lid + stride]);
            localMax[lid] = fmax(localMax[lid], localMax[lid + stride]);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lid == 0)
    {
        out[get_group_id(0)].minCorner = localMin[0];
        out[get_group_id(0)].maxCorner = localMax[0];
    }
}

// One work-item walks the whole array: on a CPU one tight loop beats a chain of small launches.
__kernel void reductionTask_AABB(__global const AABB* in, __global AABB* out, int count)
{
    float4 lo = in[0].minCorner;
    float4 hi = in[0].maxCorner;
    for (int i = 1; i < count; ++i)
    {
        lo = fmin(lo, in[i].minCorner);
        hi = fmax(hi, in[i].maxCorner);
    }
    out[0].minCorner = lo;
    out[0].maxCorner = hi;
}
