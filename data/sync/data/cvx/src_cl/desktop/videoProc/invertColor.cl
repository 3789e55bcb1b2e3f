// Colour inversion: every colour channel becomes 255 minus itself; alpha passes through.
#define CHANNEL_MAX 255u

__kernel void invertColor(read_only image2d_t source, write_only image2d_t destination)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const uint4 pixel = read_imageui(source, at);
    write_imageui(destination, at, (uint4)(CHANNEL_MAX - pixel.xyz, pixel.w));
}
