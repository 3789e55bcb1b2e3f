// Mosaic: every tile of tileWidth x tileHeight pixels takes the mean of its input pixels. Tiles at
// the right and bottom edges may be cut; they average the pixels they really hold.
//
// Three passes share one buffer of float4, one entry per tile column and input row:
//   horizontal - each entry becomes the mean of its row span;
//   vertical   - the first row's entry of each tile becomes the mean of the tile's row means;
//   finish     - every output pixel takes its tile's entry.

__kernel void mosaicKernelHorizontal(read_only image2d_t source, __global float4* tiles, int tileWidth, int width)
{
    const int tileX = get_global_id(0);
    const int y = get_global_id(1);
    const int tilesX = get_global_size(0);
    const int first = tileX * tileWidth;
    const int last = min(first + tileWidth, width);
    float4 sum = (float4)(0.0f);
    for (int x = first; x < last; ++x)
        sum += convert_float4(read_imageui(source, (int2)(x, y)));
    tiles[y * tilesX + tileX] = sum / (float)max(last - first, 1);
}

__kernel void mosaicKernelVertical(__global float4* tiles, int tileHeight, int tilePixels, int height)
{
    const int tileX = get_global_id(0);
    const int tileY = get_global_id(1);
    const int tilesX = get_global_size(0);
    const int first = tileY * tileHeight;
    const int last = min(first + tileHeight, height);
    float4 sum = (float4)(0.0f);
    for (int y = first; y < last; ++y)
        sum += tiles[y * tilesX + tileX];
    // tilePixels (a full tile's count) is not needed: the row means already count the real width.
    (void)tilePixels;
    tiles[first * tilesX + tileX] = sum / (float)max(last - first, 1);
}

__kernel void mosaicKernelFinish(write_only image2d_t destination, __global const float4* tiles, int tilePixels,
                                 int tilesX, int tileWidth, int tileHeight)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    (void)tilePixels;
    const int tileRow = (at.y / tileHeight) * tileHeight;
    write_imageui(destination, at, convert_uint4_sat_rte(tiles[tileRow * tilesX + at.x / tileWidth]));
}

// The same in one pass, each pixel summing its whole tile: a reference, launched by no node.
__kernel void mosaicKernel(read_only image2d_t source, write_only image2d_t destination, int tileWidth, int tileHeight)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    const int width = get_image_width(source);
    const int height = get_image_height(source);
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination) || tileWidth <= 0 ||
        tileHeight <= 0)
        return;
    const int x0 = (at.x / tileWidth) * tileWidth;
    const int y0 = (at.y / tileHeight) * tileHeight;
    const int x1 = min(x0 + tileWidth, width);
    const int y1 = min(y0 + tileHeight, height);
    float4 sum = (float4)(0.0f);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += convert_float4(read_imageui(source, (int2)(x, y)));
    write_imageui(destination, at, convert_uint4_sat_rte(sum / (float)max((x1 - x0) * (y1 - y0), 1)));
}
