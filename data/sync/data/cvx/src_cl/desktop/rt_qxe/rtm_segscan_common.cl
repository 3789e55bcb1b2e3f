// What the two segmented scans share, built in front of each of rtm_segscan_naive_int.cl and
// rtm_segscan_naive_aabb.cl.
//
// Conventions: a non-zero flag marks the FIRST element of a segment (element 0 always starts
// one). Positions past the count carry no flag.
//
// The multi-level scheme: each block of WGSIZE elements is scanned within its segments, its carry
// (the last scanned value) and whether it holds a segment start go one level up; after the level
// above is scanned, every block but the first takes the carry of the blocks before it into its
// elements before its first segment start.

#ifndef WGSIZE
#error "WGSIZE must be defined"
#endif

// Helpers are always inlined: the barriers in them must belong to the calling kernel.
#define INLINE __attribute__((always_inline)) inline

// 1 where element i starts a segment.
INLINE int segmentStart(__global const int* flags, int i, int count)
{
    return i < count && flags[i] != 0 ? 1 : 0;
}

// Whether a segment starts at or before this work-item within its work-group: the running OR of
// the work-group's start flags, one doubling step at a time. scratch holds WGSIZE ints; each step
// reads, waits, then writes.
INLINE int startSeenInGroup(int start, __local int* scratch)
{
    const int lid = get_local_id(0);
    int seen = start;
    scratch[lid] = seen;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < WGSIZE; offset <<= 1)
    {
        const int earlier = lid >= offset ? scratch[lid - offset] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        seen |= earlier;
        scratch[lid] = seen;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    return seen;
}

// The block-add step: whether this work-item's element takes the carry of the blocks before its
// own, the scanned value (group index - 1) of the level above. It does when its block is not the
// first and no segment starts in its block at or before it.
INLINE bool takesCarry(__global const int* flags, int count, __local int* scratch)
{
    const int gid = get_global_id(0);
    const int seen = startSeenInGroup(segmentStart(flags, gid, count), scratch);
    return get_group_id(0) > 0 && gid < count && !seen;
}
