// Draws the input turned by r radians, scaled and placed with its first pixel's corner at the
// origin, by mapping every output pixel's centre back into the input (nearest pixel). Output pixels
// outside the host's span tables (per column the covered rows, per row the covered columns) or
// outside the input become 0. Needs quaternion.cl before it.

#define PIXEL_CENTRE 0.5f

__kernel void transformImage(float originX, float originY, float inverseScaleX, float inverseScaleY, float radians,
                             __global const float2* columnSpans, __global const float2* rowSpans,
                             read_only image2d_t input, write_only image2d_t output)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(output) || y >= get_image_height(output))
        return;

    const float2 centre = (float2)(x + PIXEL_CENTRE, y + PIXEL_CENTRE);
    const float2 column = columnSpans[x];
    const float2 row = rowSpans[y];
    uint4 pixel = (uint4)(0);
    if (centre.y >= column.x && centre.y <= column.y && centre.x >= row.x && centre.x <= row.y)
    {
        // Undo the turn, then the scale.
        const float4 back = quatFromAxisAngle((float3)(0.0f, 0.0f, 1.0f), -radians);
        const float3 turned = quatRotate(back, (float3)(centre.x - originX, centre.y - originY, 0.0f));
        const float u = turned.x * inverseScaleX;
        const float v = turned.y * inverseScaleY;
        if (u >= 0.0f && v >= 0.0f && u < get_image_width(input) && v < get_image_height(input))
            pixel = read_imageui(input, (int2)((int)u, (int)v));
    }
    write_imageui(output, (int2)(x, y), pixel);
}
