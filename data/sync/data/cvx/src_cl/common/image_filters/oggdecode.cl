// Video frames of 8 bits per channel for the face detector, built after yuv_to_rgba.cl: one
// work-item per pixel, an image with USEIMG, a buffer otherwise.

#ifdef USEIMG
__kernel void oggDecode(__write_only image2d_t frame, __global const uchar* yPlane, __global const uchar* uPlane,
                        __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                        int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float4 rgba = yuvToRgba(yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight, x, y);
    // Rounded to the byte the buffer form stores, so both modes hold the same frame.
    write_imagef(frame, (int2)(x, y), floor(rgba + 0.5f) / 255.0f);
}
#else
__kernel void oggDecode(__global uchar4* frame, __global const uchar* yPlane, __global const uchar* uPlane,
                        __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                        int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float4 rgba = yuvToRgba(yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight, x, y);
    frame[y * get_global_size(0) + x] = convert_uchar4_sat(floor(rgba + 0.5f));
}
#endif
