// One pass of the separable Gaussian blur: each work-item filters one pixel of a source row with
// the FILTER_SIZE weights of filterWeights (compiled in before this file, with FILTER_RAD and
// FILTER_SIZE given as build options) and writes the result transposed, so running the pass twice
// filters rows, then columns, and restores the orientation. Pixels past the row's ends repeat the
// edge pixel. The launch covers the source; the destination is the source's height wide.
//
// Image reads are costly on runtimes that emulate images, so a work-group first copies the row
// pieces it needs (its width plus the radius on both sides) into local memory, reading every source
// pixel about once instead of FILTER_SIZE times. A group too large for the cache reads directly.
//
// Neighbouring source rows land in neighbouring destination columns, that is in the same cache
// lines. Groups of consecutive launch rows run at the same time on different cores, so launch rows
// are spread over the image: consecutive ones filter rows ROW_SPREAD apart and never share a line.

#ifdef USE_UCHAR4
// Images of 8-bit unsigned channels: accumulate in float, round to nearest even, saturate.
typedef uchar4 cached_t;
#define READ_CACHED(image, at) convert_uchar4(read_imageui((image), (at)))
#define TO_FLOAT(value) convert_float4(value)
#define WRITE_PIXEL(image, at, value) write_imageui((image), (at), convert_uint4_sat_rte(value))
#else
typedef float4 cached_t;
#define READ_CACHED(image, at) read_imagef((image), (at))
#define TO_FLOAT(value) (value)
#define WRITE_PIXEL(image, at, value) write_imagef((image), (at), (value))
#endif

// Pixels of the row cache: 32 KiB of 8-bit pixels, within the local memory of common GPUs.
#define CACHE_PIXELS 8192
// Launch rows in a block of this many map to source rows height / ROW_SPREAD apart.
#define ROW_SPREAD 16

__kernel void gauss1DImage(read_only image2d_t source, write_only image2d_t destination)
{
    __local cached_t cache[CACHE_PIXELS];

    const int x = get_global_id(0);
    const int width = get_image_width(source);
    const int height = get_image_height(source);
    // A one-to-one reordering of the rows a multiple of ROW_SPREAD covers; the rest stay in place.
    const int launchRow = get_global_id(1);
    const int spreadRows = height - height % ROW_SPREAD;
    const int y = launchRow < spreadRows
                      ? (launchRow % ROW_SPREAD) * (spreadRows / ROW_SPREAD) + launchRow / ROW_SPREAD
                      : launchRow;
    const bool inside = x < width && y < height && y < get_image_width(destination) &&
                        x < get_image_height(destination);

    const int groupWidth = get_local_size(0);
    const int span = groupWidth + 2 * FILTER_RAD;
    // The same for the whole group, so every work-item meets the barrier or none does.
    const bool cached = span * (int)get_local_size(1) <= CACHE_PIXELS;

    float4 sum = (float4)(0.0f);
    if (cached)
    {
        const int lx = get_local_id(0);
        __local cached_t* row = cache + get_local_id(1) * span;
        const int first = get_group_id(0) * groupWidth - FILTER_RAD;
        const int sourceRow = min(y, height - 1);
        for (int i = lx; i < span; i += groupWidth)
            row[i] = READ_CACHED(source, (int2)(clamp(first + i, 0, width - 1), sourceRow));
        barrier(CLK_LOCAL_MEM_FENCE);
        // Unrolled, the loop over the group's work-items is the innermost: vectorisable across them.
#pragma unroll
        for (int tap = 0; tap < FILTER_SIZE; ++tap)
            sum += filterWeights[tap] * TO_FLOAT(row[lx + tap]);
    }
    else if (inside)
    {
        for (int tap = 0; tap < FILTER_SIZE; ++tap)
            sum += filterWeights[tap] * TO_FLOAT(READ_CACHED(source, (int2)(clamp(x + tap - FILTER_RAD, 0, width - 1), y)));
    }
    if (inside)
        WRITE_PIXEL(destination, (int2)(y, x), sum);
}
