// Decoded Theora planes (Y, U, V; rows top-down) to the RGBA frame, one work-item per pixel.
// BT.601 studio range: luma 16..235, chroma 16..240 around 128; results clamped, alpha opaque.

#define LUMA_BLACK 16.0f
#define CHROMA_ZERO 128.0f
#define LUMA_SCALE 1.164383f
#define V_TO_R 1.596027f
#define U_TO_G 0.391762f
#define V_TO_G 0.812968f
#define U_TO_B 2.017232f

inline float4 yuvToRgba(__global const uchar* yPlane, __global const uchar* uPlane, __global const uchar* vPlane,
                        int yStride, int uStride, int vStride, int halfWidth, int halfHeight, int x, int y)
{
    const int cx = x >> halfWidth;
    const int cy = y >> halfHeight;
    const float l = LUMA_SCALE * ((float)yPlane[y * yStride + x] - LUMA_BLACK);
    const float u = (float)uPlane[cy * uStride + cx] - CHROMA_ZERO;
    const float v = (float)vPlane[cy * vStride + cx] - CHROMA_ZERO;
    const float4 rgba = (float4)(l + V_TO_R * v, l - U_TO_G * u - V_TO_G * v, l + U_TO_B * u, 255.0f);
    return clamp(rgba, 0.0f, 255.0f);
}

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
