// One pass of the separable Gaussian blur over RGBA images of 8-bit unsigned channels: every source
// pixel is filtered along its row with the FILTER_SIZE weights of filterWeights (compiled in before
// this file, with FILTER_RAD and FILTER_SIZE given as build options) and written transposed, so
// running the pass twice filters rows, then columns, and restores the orientation. Pixels past the
// row's ends repeat the edge pixel. The launch covers the source; the destination is the source's
// height wide.
//
// Each channel sums weight x value in tap order with a fused multiply-add, from zero, then rounds
// half to even and saturates to 0..255; the host reference of the tests repeats exactly this.
//
// Where the time goes on runtimes that emulate images (a function call per pixel read or written)
// decides the shape:
// - a work-group copies its row pieces (its width plus the radius on both sides) into local memory
//   once, converted to float, instead of reading FILTER_SIZE pixels per output;
// - the taps run over chunks of CHUNK neighbouring pixels as one float16 multiply-add each, since a
//   runtime that runs a work-group as a loop over its work-items rarely vectorises across them;
// - the transposed writes put LINE_ROWS source rows side by side in a destination row. A group of
//   fewer rows would share its destination lines with the groups of the neighbouring rows, which
//   other threads may run at the same time. So the first group of each run of LINE_ROWS /
//   groupHeight groups stacked in y filters all their rows and the others do nothing. Eight rows
//   (half a 64-byte line) rather than sixteen: two groups sharing a line costs little, while the
//   results of sixteen rows of a wide group leave local memory for one cached row at a time, and
//   the group then fills and filters its cache in sixteen steps, each with two barriers.
// A group whose pieces and results do not fit in local memory filters its own pixels directly.

#ifndef USE_UCHAR4
#error "gauss1DImage filters images of 8-bit unsigned channels only (define USE_UCHAR4)"
#endif

// Local memory for the row cache and the results: 32 KiB, within the local memory of common GPUs.
#define LOCAL_BYTES 32768
// Source rows one group filters and writes side by side into the destination.
#define LINE_ROWS 8
// Neighbouring pixels filtered together: 4 pixels x 4 channels = one float16.
#define CHUNK 4
// Adding 2^23 to a float in [0, 2^23) leaves no fraction bits: the sum is rounded half to even.
#define ROUNDING_OFFSET 8388608.0f

inline float4 readPixel(read_only image2d_t source, int x, int y, int width)
{
    return convert_float4(read_imageui(source, (int2)(clamp(x, 0, width - 1), y)));
}

inline uchar16 roundChunk(float16 sum)
{
    const float16 clamped = fmin(fmax(sum, 0.0f), 255.0f);
    return convert_uchar16((clamped + ROUNDING_OFFSET) - ROUNDING_OFFSET);
}

inline uint4 roundPixel(float4 sum)
{
    const float4 clamped = fmin(fmax(sum, 0.0f), 255.0f);
    return convert_uint4((clamped + ROUNDING_OFFSET) - ROUNDING_OFFSET);
}

__kernel void gauss1DImage(read_only image2d_t source, write_only image2d_t destination)
{
    __local float4 store[LOCAL_BYTES / sizeof(float4)];

    const int width = get_image_width(source);
    const int height = get_image_height(source);
    // Pixels that exist in the source and, transposed, in the destination.
    const int columns = min(width, (int)get_image_height(destination));
    const int rows = min(height, (int)get_image_width(destination));

    const int groupWidth = get_local_size(0);
    const int groupHeight = get_local_size(1);
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int chunksPerRow = (groupWidth + CHUNK - 1) / CHUNK;
    const int paddedWidth = chunksPerRow * CHUNK;
    const int span = paddedWidth + 2 * FILTER_RAD;
    // Groups stacked in y whose rows one group filters, and the rows that makes.
    const int share = groupHeight < LINE_ROWS && LINE_ROWS % groupHeight == 0 ? LINE_ROWS / groupHeight : 1;
    const int tileRows = share * groupHeight;
    // The results (one uchar4 a pixel) first, then as many cached rows as the rest holds.
    const int resultSlots = tileRows * paddedWidth * 4 / sizeof(float4);
    const int cachedRows = min(tileRows, ((int)(LOCAL_BYTES / sizeof(float4)) - resultSlots) / span);

    // Every condition that guards a barrier is the same for the whole group.
    if (cachedRows >= 1)
    {
        if (get_group_id(1) % share == 0)
        {
            __local uchar* results = (__local uchar*)store;
            __local float4* cache = store + resultSlots;
            const int firstRow = get_group_id(1) * groupHeight;
            const int firstColumn = get_group_id(0) * groupWidth;
            for (int step = 0; step < tileRows; step += cachedRows)
            {
                const int stepRows = min(cachedRows, tileRows - step);
                for (int row = ly; row < stepRows; row += groupHeight)
                {
                    // Rows past the source's end are read (as its last row) but never written.
                    const int y = min(firstRow + step + row, height - 1);
                    for (int i = lx; i < span; i += groupWidth)
                        cache[row * span + i] = readPixel(source, firstColumn - FILTER_RAD + i, y, width);
                }
                barrier(CLK_LOCAL_MEM_FENCE);
                for (int row = ly; row < stepRows; row += groupHeight)
                    for (int chunk = lx; chunk < chunksPerRow; chunk += groupWidth)
                    {
                        __local const float* taps = (__local const float*)(cache + row * span + chunk * CHUNK);
                        float16 sum = (float16)(0.0f);
#pragma unroll
                        for (int tap = 0; tap < FILTER_SIZE; ++tap)
                            sum = fma((float16)(filterWeights[tap]), vload16(0, taps + 4 * tap), sum);
                        vstore16(roundChunk(sum), 0, results + 4 * ((step + row) * paddedWidth + chunk * CHUNK));
                    }
                barrier(CLK_LOCAL_MEM_FENCE);
            }
            // Work-item lx writes source column x: down the destination row, one line at a time.
            const int x = firstColumn + lx;
            if (x < columns)
                for (int row = ly; row < tileRows && firstRow + row < rows; row += groupHeight)
                    write_imageui(destination, (int2)(firstRow + row, x),
                                  convert_uint4(vload4(row * paddedWidth + lx, results)));
        }
    }
    else
    {
        const int x = get_global_id(0);
        const int y = get_global_id(1);
        if (x < columns && y < rows)
        {
            float4 sum = (float4)(0.0f);
            for (int tap = 0; tap < FILTER_SIZE; ++tap)
                sum = fma((float4)(filterWeights[tap]), readPixel(source, x + tap - FILTER_RAD, y, width), sum);
            write_imageui(destination, (int2)(y, x), roundPixel(sum));
        }
    }
}
