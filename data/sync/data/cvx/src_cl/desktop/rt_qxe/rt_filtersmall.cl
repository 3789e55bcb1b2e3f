// The path tracer's edge-preserving denoiser: a guided filter (He, Sun, Tang) per colour channel,
// whose box means come from summed-area tables. Self-contained: this program carries no other file.
//
// Images are row-major, `width` pixels a row. A filter image holds four layers of one float4 per
// pixel, layer-planar: layer l of pixel i is element l * width * height + i.
//
// The guide of channel c is the primary surface's albedo in c, darkened where the sun is hidden, so
// texture and hard-shadow edges survive the smoothing. The filtered input is one lighting layer
// (direct or indirect light at the primary surface, without its albedo).
//
// Summed-area tables are built from one-dimensional prefix sums down the columns and transposes:
// scan the columns, transpose, scan the columns (the former rows), transpose back. The three
// transposes give identical bytes; the local ones stage a square tile in local memory so both the
// reads and the writes of a work-group touch whole rows.

// Box radius of the filter in pixels: each mean covers a (2r + 1) x (2r + 1) window, cut at the
// image's border.
#define FILTER_RADIUS 4
// Regularisation of the per-window fit: variances of the guide below this count as flat, where
// the filter falls back to the plain box mean. Guides lie in 0..1.
#define FILTER_EPSILON 0.01f
// How dark a surface the sun does not reach looks in the guide, relative to a lit one.
#define SHADOW_GUIDE_FLOOR 0.3f

#define LAYERS 4

// Layers of the input image (guidedCreateInputData -> first table -> guidedFilter).
#define LAYER_GUIDE 0         // I, per channel
#define LAYER_INPUT 1         // p
#define LAYER_GUIDE_INPUT 2   // I * p
#define LAYER_GUIDE_SQUARED 3 // I * I
// Layers of the coefficient image (guidedFilter -> second table -> guidedFilterComp).
#define LAYER_SLOPE 0  // a
#define LAYER_OFFSET 1 // b

static float3 guideOf(float4 guide, float shadow)
{
    // guide.w is 1 where the primary ray met a surface; the sky has no albedo and a flat guide.
    const float lit = SHADOW_GUIDE_FLOOR + (1.0f - SHADOW_GUIDE_FLOOR) * clamp(shadow, 0.0f, 1.0f);
    return guide.w > 0.0f ? clamp(guide.xyz, 0.0f, 1.0f) * lit : (float3)(0.0f);
}

// The four layers of one pixel for the first table.
__kernel void guidedCreateInputData(__global const float4* guideImage, __global const float4* layer,
                                    __global const float* shadowMask, __global float4* work)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_global_size(0);
    const int pixels = width * get_global_size(1);
    const int i = y * width + x;
    const float3 guide = guideOf(guideImage[i], shadowMask[i]);
    const float3 input = layer[i].xyz;
    work[LAYER_GUIDE * pixels + i] = (float4)(guide, 0.0f);
    work[LAYER_INPUT * pixels + i] = (float4)(input, 0.0f);
    work[LAYER_GUIDE_INPUT * pixels + i] = (float4)(guide * input, 0.0f);
    work[LAYER_GUIDE_SQUARED * pixels + i] = (float4)(guide * guide, 0.0f);
}

// Inclusive prefix sums down one column of one layer: work-item (column, layer). Neighbouring
// work-items read neighbouring columns, so every row step is one contiguous load. The work-group
// steps down the rows together: a CPU runtime, which runs a work-group's work-items as a loop
// between barriers, then sweeps each row across the group's columns as one vector loop instead of
// walking one column to the bottom before the next; each column's sums stay the same additions
// in the same order.
__kernel void guidedFilterSAT(int width, int height, __global const float4* in, __global float4* out)
{
    const int x = get_global_id(0);
    const int layer = get_global_id(1);
    // A column past the image keeps step with its group (every work-item must meet the barrier)
    // but touches nothing.
    const bool inside = x < width;
    const int base = layer * width * height + (inside ? x : 0);
    float4 sum = (float4)(0.0f);
    for (int y = 0; y < height; ++y)
    {
        if (inside)
        {
            sum += in[base + y * width];
            out[base + y * width] = sum;
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
}

// out (height x width) = in (width x height) transposed, per layer; one work-item per input pixel.
__kernel void guidedFilterTransposeGlobal(int width, int height, __global const float4* in,
                                          __global float4* out)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int layer = get_global_id(2);
    if (x >= width || y >= height)
        return;
    const int base = layer * width * height;
    out[base + x * height + y] = in[base + y * width + x];
}

// One tile of size x size: read the tile's rows, write the mirrored tile's rows. Rows of the staged
// tile are size + 1 long, which keeps its column reads on distinct local-memory banks.
static void transposeTile(int width, int height, __global const float4* in, __global float4* out,
                          __local float4* tile, int size)
{
    const int pitch = size + 1;
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int base = get_global_id(2) * width * height;
    tile[ly * pitch + lx] = in[base + get_global_id(1) * width + get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    const int outX = get_group_id(1) * size + lx;
    const int outY = get_group_id(0) * size + ly;
    out[base + outY * height + outX] = tile[lx * pitch + ly];
}

// Needs width and height multiples of 16 and a local size of (16, 16, 1).
__kernel __attribute__((reqd_work_group_size(16, 16, 1))) void
guidedFilterTransposeLocal16x16(int width, int height, __global const float4* in, __global float4* out)
{
    __local float4 tile[16 * 17];
    transposeTile(width, height, in, out, tile, 16);
}

// Needs width and height multiples of 8 and a local size of (8, 8, 1).
__kernel __attribute__((reqd_work_group_size(8, 8, 1))) void
guidedFilterTransposeLocal8x8(int width, int height, __global const float4* in, __global float4* out)
{
    __local float4 tile[8 * 9];
    transposeTile(width, height, in, out, tile, 8);
}

// The sum of a layer over the window of radius FILTER_RADIUS around (x, y), cut at the border, from
// its summed-area table; *area receives the window's pixel count.
static float4 windowSum(__global const float4* table, int layer, int x, int y, int width, int height,
                        float* area)
{
    const int x0 = max(x - FILTER_RADIUS, 0) - 1;
    const int y0 = max(y - FILTER_RADIUS, 0) - 1;
    const int x1 = min(x + FILTER_RADIUS, width - 1);
    const int y1 = min(y + FILTER_RADIUS, height - 1);
    __global const float4* t = table + layer * width * height;
    float4 sum = t[y1 * width + x1];
    if (x0 >= 0)
        sum -= t[y1 * width + x0];
    if (y0 >= 0)
        sum -= t[y0 * width + x1];
    if (x0 >= 0 && y0 >= 0)
        sum += t[y0 * width + x0];
    *area = (float)((x1 - x0) * (y1 - y0));
    return sum;
}

// Per window the linear fit p ~ a * I + b (per channel): a and b of each pixel's window.
__kernel void guidedFilter(__global const float4* table, __global float4* coefficients)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_global_size(0);
    const int height = get_global_size(1);
    const int pixels = width * height;
    const int i = y * width + x;
    float area;
    const float4 meanI = windowSum(table, LAYER_GUIDE, x, y, width, height, &area) / area;
    const float4 meanP = windowSum(table, LAYER_INPUT, x, y, width, height, &area) / area;
    const float4 meanIP = windowSum(table, LAYER_GUIDE_INPUT, x, y, width, height, &area) / area;
    const float4 meanII = windowSum(table, LAYER_GUIDE_SQUARED, x, y, width, height, &area) / area;
    // Table round-off can make a flat window's variance slightly negative.
    const float4 variance = fmax(meanII - meanI * meanI, (float4)(0.0f));
    const float4 a = (meanIP - meanI * meanP) / (variance + FILTER_EPSILON);
    const float4 b = meanP - a * meanI;
    coefficients[LAYER_SLOPE * pixels + i] = a;
    coefficients[LAYER_OFFSET * pixels + i] = b;
    // The other layers only ride along through the second table.
    coefficients[2 * pixels + i] = (float4)(0.0f);
    coefficients[3 * pixels + i] = (float4)(0.0f);
}

// The filtered layer: q = mean(a) * I + mean(b), never negative light.
__kernel void guidedFilterComp(__global const float4* guideImage, __global const float4* layer,
                               __global const float4* table, __global const float* shadowMask,
                               __global float4* result)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_global_size(0);
    const int height = get_global_size(1);
    const int i = y * width + x;
    float area;
    const float4 meanA = windowSum(table, LAYER_SLOPE, x, y, width, height, &area) / area;
    const float4 meanB = windowSum(table, LAYER_OFFSET, x, y, width, height, &area) / area;
    const float3 guide = guideOf(guideImage[i], shadowMask[i]);
    const float3 q = fmax(meanA.xyz * guide + meanB.xyz, (float3)(0.0f));
    result[i] = (float4)(q, layer[i].w);
}
