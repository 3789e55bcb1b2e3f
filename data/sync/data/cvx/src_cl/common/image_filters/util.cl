// Whole-image helpers of the image filters, for RGBA images of 8-bit unsigned channels.
// Launched over the source's size; work-items outside the destination write nothing.

__kernel void copyImage(read_only image2d_t source, write_only image2d_t destination)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    write_imageui(destination, at, read_imageui(source, at));
}

// The destination is the source's height wide and its width high.
__kernel void transposeImage(read_only image2d_t source, write_only image2d_t destination)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.y >= get_image_width(destination) || at.x >= get_image_height(destination))
        return;
    write_imageui(destination, at.yx, read_imageui(source, at));
}
