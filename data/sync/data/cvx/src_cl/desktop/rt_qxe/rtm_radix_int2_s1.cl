// Radix sort of (key, value) pairs of 32-bit integers, one key bit per pass, stable.
//
// A pass is a split: the pairs whose current key bit is clear keep their order and come first,
// the others follow in their order. The host scans the flags written here with the inclusive
// prefix sum of rtm_scan_zeropadded_int.cl, so a flagged (clear-bit) pair's scanned value is its
// 1-based rank among the clear-bit pairs and the scan's total is their count.
//
// RADIXATOMICSEQWG is the work-group size of the 4-bit-digit kernels at the end.

#ifndef RADIXATOMICSEQWG
#error "RADIXATOMICSEQWG must be defined"
#endif

// Radix of the 4-bit-digit kernels.
#define DIGIT_BINS 16
#define DIGIT_MASK 15

// A work-group wholly below the count. The condition is the same for every work-item of a group,
// so a CPU runtime, which runs a group as a loop over its work-items, takes it out of the loop and
// vectorises the whole groups without a per-item check; only the last group checks each item.
#define WHOLE_GROUP(count) (get_group_id(0) * get_local_size(0) + get_local_size(0) <= (size_t)(count))

// Flag 1 where the key's masked bit is clear: those pairs go first.
__attribute__((always_inline)) inline void writeFlag(__global const int2* keys, __global int* flags, int mask, int i)
{
    flags[i] = (keys[i].x & mask) == 0 ? 1 : 0;
}

__kernel void radixKeyWrite(__global const int2* keys, __global int* flags, int mask, int count)
{
    const int i = get_global_id(0);
    if (WHOLE_GROUP(count))
        writeFlag(keys, flags, mask, i);
    else if (i < count)
        writeFlag(keys, flags, mask, i);
}

// Turns the inclusive scan of the flags into pair i's destination. Set-bit pairs follow all
// clear-bit ones; before pair i there are i - clearUpToHere of them (pair i itself is set, so it
// is not counted in clearUpToHere).
__attribute__((always_inline)) inline void writeOffset(__global int* offsets, __global const int* flags, int clearCount,
                                                       int i)
{
    const int clearUpToHere = offsets[i];
    offsets[i] = flags[i] != 0 ? clearUpToHere - 1 : clearCount + i - clearUpToHere;
}

__kernel void radixOffsetCalc(__global int* offsets, __global const int* flags, __global const int* total, int count)
{
    const int i = get_global_id(0);
    const int clearCount = total[0];
    if (WHOLE_GROUP(count))
        writeOffset(offsets, flags, clearCount, i);
    else if (i < count)
        writeOffset(offsets, flags, clearCount, i);
}

__kernel void radixScatter(__global const int2* in, __global int2* out, __global const int* offsets, int count)
{
    const int i = get_global_id(0);
    if (WHOLE_GROUP(count))
        out[offsets[i]] = in[i];
    else if (i < count)
        out[offsets[i]] = in[i];
}

// The kernels below belong to a 4-bit-digit variant of the sort with atomic counters; the program
// carries them for devices with fast local atomics, and the one-bit sort above never runs them.

// Each pair's digit at the given shift.
__kernel void radixSplit16(__global const int2* keys, __global int* digits, int shift, int count)
{
    const int i = get_global_id(0);
    if (i < count)
        digits[i] = (keys[i].x >> shift) & DIGIT_MASK;
}

// Per-group digit histograms, counted with local atomics.
__kernel __attribute__((reqd_work_group_size(RADIXATOMICSEQWG, 1, 1))) void
radixCount16(__global const int* digits, __global int* histograms, int count)
{
    __local int bins[DIGIT_BINS];
    const int lid = get_local_id(0);
    if (lid < DIGIT_BINS)
        bins[lid] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    const int i = get_global_id(0);
    if (i < count)
        atomic_inc(&bins[digits[i]]);
    barrier(CLK_LOCAL_MEM_FENCE);
    if (lid < DIGIT_BINS)
        histograms[lid * get_num_groups(0) + get_group_id(0)] = bins[lid];
}

// Digit-major exclusive offsets of the histograms, by one work-item.
__kernel void radixBinning16(__global int* histograms, int groupCount)
{
    int sum = 0;
    for (int i = 0; i < DIGIT_BINS * groupCount; ++i)
    {
        const int bin = histograms[i];
        histograms[i] = sum;
        sum += bin;
    }
}

// Moves each pair to its digit's offset; a group's pairs of one digit are placed in local order.
__kernel __attribute__((reqd_work_group_size(RADIXATOMICSEQWG, 1, 1))) void
radixScatter16(__global const int2* in, __global int2* out, __global const int* digits,
               __global const int* offsets, int count)
{
    __local int groupDigits[RADIXATOMICSEQWG];
    const int lid = get_local_id(0);
    const int i = get_global_id(0);
    const int digit = i < count ? digits[i] : DIGIT_BINS;
    groupDigits[lid] = digit;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (i >= count)
        return;
    int rank = 0;
    for (int k = 0; k < lid; ++k)
        rank += groupDigits[k] == digit ? 1 : 0;
    out[offsets[digit * get_num_groups(0) + get_group_id(0)] + rank] = in[i];
}

// Checks that global atomics work: every work-item adds one.
__kernel void atomicTest(__global int* counter) { atomic_inc(counter); }

// Per-group inclusive sums by one work-item per group.
__kernel void scanBlock_INT(__global int* data, __global int* blockSums, int count, int blockSize)
{
    const int first = get_global_id(0) * blockSize;
    int sum = 0;
    for (int i = first; i < min(first + blockSize, count); ++i)
    {
        sum += data[i];
        data[i] = sum;
    }
    blockSums[get_global_id(0)] = sum;
}

// Adds the scanned sums of the earlier groups to every element.
__kernel void scanBlockAdd_INT(__global const int* blockSums, __global int* data, int count, int blockSize)
{
    const int i = get_global_id(0);
    const int block = i / blockSize;
    if (i < count && block > 0)
        data[i] += blockSums[block - 1];
}
