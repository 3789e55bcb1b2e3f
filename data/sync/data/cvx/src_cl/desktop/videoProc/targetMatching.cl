// Target matching: the work image becomes the per-channel distance between the frame and the
// target, weighted by the mask's alpha (255 counts fully).
#define CHANNEL_MAX 255u

__kernel void targetMatching(read_only image2d_t frame, read_only image2d_t target, write_only image2d_t work,
                             read_only image2d_t mask)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(work) || at.y >= get_image_height(work))
        return;
    const sampler_t clampToEdge = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    const uint4 distance = abs_diff(read_imageui(frame, clampToEdge, at), read_imageui(target, clampToEdge, at));
    const uint weight = read_imageui(mask, clampToEdge, at).w;
    write_imageui(work, at, distance * weight / CHANNEL_MAX);
}
