// Integral images of intensity and of its square, inclusive of the current pixel. Buffer mode
// sums in 32-bit unsigned integers: whole-frame sums of squares wrap, but the difference over a
// window is exact modulo 2^32 and every window's true sum lies far below it. Image mode sums in
// float, of intensity less its mid-grey (and of that difference squared): the sums then stay small
// enough across a whole frame for float to keep window differences close, while window variances
// and the features, whose rectangle weights cancel over a flat window, come out the same.

#define TILE16 16
#define TILE8 8

// One work-item per column: running sums down the column of a plane get_global_size(0) wide.
__kernel void integralStep1(__global const uint* intensity, __global uint* columnSum, __global uint* columnSquares,
                            int height)
{
    const int x = get_global_id(0);
    const int w = get_global_size(0);
    uint sum = 0;
    uint squares = 0;
    for (int y = 0; y < height; ++y)
    {
        const uint v = intensity[y * w + x];
        sum += v;
        squares += v * v;
        columnSum[y * w + x] = sum;
        columnSquares[y * w + x] = squares;
    }
}

// The same over the transposed planes: one work-item per row of the frame, width entries long.
__kernel void integralStep2(__global const uint* rowSource, __global uint* rowSum, __global const uint* squareSource,
                            __global uint* rowSquares, int width)
{
    const int y = get_global_id(0);
    const int h = get_global_size(0);
    uint sum = 0;
    uint squares = 0;
    for (int x = 0; x < width; ++x)
    {
        sum += rowSource[x * h + y];
        squares += squareSource[x * h + y];
        rowSum[x * h + y] = sum;
        rowSquares[x * h + y] = squares;
    }
}

// destination (h x w) = transpose of source (w x h).
__kernel void transposeGlobal(int w, int h, __global const uint* source, __global uint* destination)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    destination[x * h + y] = source[y * w + x];
}

// Through a tile in local memory, so both the reads and the writes run along rows. The extra
// column keeps the column reads off a single memory bank.
#define TRANSPOSE_TILED(NAME, TILE)                                                                              \
    __kernel __attribute__((reqd_work_group_size(TILE, TILE, 1))) void NAME(int w, int h, __global const uint* source, \
                                                                            __global uint* destination)          \
    {                                                                                                            \
        __local uint tile[TILE][TILE + 1];                                                                       \
        const int lx = get_local_id(0);                                                                          \
        const int ly = get_local_id(1);                                                                          \
        const int bx = get_group_id(0) * TILE;                                                                   \
        const int by = get_group_id(1) * TILE;                                                                   \
        tile[ly][lx] = source[(by + ly) * w + bx + lx];                                                          \
        barrier(CLK_LOCAL_MEM_FENCE);                                                                            \
        destination[(bx + ly) * h + by + lx] = tile[lx][ly];                                                     \
    }

TRANSPOSE_TILED(transposeLocal16x16, TILE16)
TRANSPOSE_TILED(transposeLocal8x8, TILE8)

__constant sampler_t exactPixel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

#define MID_GREY 128.0f

// One work-item per column of the intensity image.
__kernel void satVertical_image(__read_only image2d_t intensity, __write_only image2d_t columnSum,
                                __write_only image2d_t columnSquares)
{
    const int x = get_global_id(0);
    const int height = get_image_height(intensity);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int y = 0; y < height; ++y)
    {
        const float v = read_imagef(intensity, exactPixel, (int2)(x, y)).x - MID_GREY;
        sum += v;
        squares += v * v;
        write_imagef(columnSum, (int2)(x, y), (float4)(sum, 0.0f, 0.0f, 1.0f));
        write_imagef(columnSquares, (int2)(x, y), (float4)(squares, 0.0f, 0.0f, 1.0f));
    }
}

// One work-item per row of the column sums.
__kernel void satHorizontal_image(__read_only image2d_t columnSum, __write_only image2d_t integralSum,
                                  __read_only image2d_t columnSquares, __write_only image2d_t integralSquares)
{
    const int y = get_global_id(0);
    const int width = get_image_width(columnSum);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int x = 0; x < width; ++x)
    {
        sum += read_imagef(columnSum, exactPixel, (int2)(x, y)).x;
        squares += read_imagef(columnSquares, exactPixel, (int2)(x, y)).x;
        write_imagef(integralSum, (int2)(x, y), (float4)(sum, 0.0f, 0.0f, 1.0f));
        write_imagef(integralSquares, (int2)(x, y), (float4)(squares, 0.0f, 0.0f, 1.0f));
    }
}
