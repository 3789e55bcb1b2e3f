// Mask: every channel of the picture scaled by the same channel of the mask (255 keeps it).
#define FULL 255u
#define HALF 127u

__kernel void maskKernel(write_only image2d_t destination, read_only image2d_t picture, read_only image2d_t mask)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const sampler_t clampToEdge = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    const uint4 p = read_imageui(picture, clampToEdge, at);
    const uint4 m = read_imageui(mask, clampToEdge, at);
    write_imageui(destination, at, (p * m + HALF) / FULL);
}
