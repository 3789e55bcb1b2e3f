// One video frame from its Y, U and V planes (rows top to bottom, strides in bytes; chroma at half
// the width and height) into an RGBA image, with the BT.601 studio-range coefficients.

#define LUMA_BLACK 16.0f
#define CHROMA_ZERO 128.0f
#define LUMA_SCALE 1.164f
#define RED_FROM_V 1.596f
#define GREEN_FROM_U 0.392f
#define GREEN_FROM_V 0.813f
#define BLUE_FROM_U 2.017f
#define OPAQUE 255u

__kernel void yuvToRgba(write_only image2d_t destination, __global const uchar* yPlane, __global const uchar* uPlane,
                        __global const uchar* vPlane, int yStride, int uStride, int vStride)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(destination) || y >= get_image_height(destination))
        return;

    const float luma = LUMA_SCALE * ((float)yPlane[y * yStride + x] - LUMA_BLACK);
    const float u = (float)uPlane[(y / 2) * uStride + x / 2] - CHROMA_ZERO;
    const float v = (float)vPlane[(y / 2) * vStride + x / 2] - CHROMA_ZERO;
    const float4 rgb = (float4)(luma + RED_FROM_V * v, luma - GREEN_FROM_U * u - GREEN_FROM_V * v, luma + BLUE_FROM_U * u,
                                0.0f);
    uint4 pixel = convert_uint4_sat_rte(rgb);
    pixel.w = OPAQUE;
    write_imageui(destination, (int2)(x, y), pixel);
}
