// Fade: the destination becomes first + (second - first) * factor, per channel.
__kernel void mixKernel(write_only image2d_t destination, read_only image2d_t first, read_only image2d_t second,
                        float factor)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const sampler_t clampToEdge = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    const float4 a = convert_float4(read_imageui(first, clampToEdge, at));
    const float4 b = convert_float4(read_imageui(second, clampToEdge, at));
    write_imageui(destination, at, convert_uint4_sat_rte(a + (b - a) * factor));
}
