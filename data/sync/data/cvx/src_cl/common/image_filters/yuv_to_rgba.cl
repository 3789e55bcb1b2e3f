// Decoded Theora planes (Y, U, V; rows top-down; 4:2:0, 4:2:2 or 4:4:4) to RGBA, one pixel at a
// time. Built in front of each program that decodes video frames.
// BT.601 studio range: luma 16..235, chroma 16..240 around 128; results 0 to 255, alpha opaque.

#define LUMA_BLACK 16.0f
#define CHROMA_ZERO 128.0f
#define LUMA_SCALE 1.164383f
#define V_TO_R 1.596027f
#define U_TO_G 0.391762f
#define V_TO_G 0.812968f
#define U_TO_B 2.017232f

// halfWidth, halfHeight: 1 where the chroma planes have half the luma's columns or rows.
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
