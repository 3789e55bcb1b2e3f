// Decoded Theora planes (4:2:0 or 4:2:2 or 4:4:4, rows top to bottom) to RGBA frames.
// Buffer frames always hold floats 0 to 255; image frames hold 0 to 255 as floats, or the
// 8-bit normalised 0 to 1 when built with USE_UNORM.

// BT.601 studio range: luma 16..235, chroma 16..240 centred on 128.
#define LUMA_BLACK 16.0f
#define CHROMA_ZERO 128.0f
#define LUMA_GAIN 1.164383f
#define V_TO_R 1.596027f
#define U_TO_G 0.391762f
#define V_TO_G 0.812968f
#define U_TO_B 2.017232f

#ifdef USE_UNORM
#define IMAGE_SCALE (1.0f / 255.0f)
#else
#define IMAGE_SCALE 1.0f
#endif

float4 decodePixel(int x, int y, __global const uchar* yPlane, __global const uchar* uPlane,
                   __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                   int halfHeight)
{
    const int cx = x >> halfWidth;
    const int cy = y >> halfHeight;
    const float luma = LUMA_GAIN * ((float)yPlane[y * yStride + x] - LUMA_BLACK);
    const float u = (float)uPlane[cy * uStride + cx] - CHROMA_ZERO;
    const float v = (float)vPlane[cy * vStride + cx] - CHROMA_ZERO;
    const float4 rgba = (float4)(luma + V_TO_R * v, luma - U_TO_G * u - V_TO_G * v, luma + U_TO_B * u, 255.0f);
    return clamp(rgba, 0.0f, 255.0f);
}

__kernel void oggDecodeBfr(__global float4* frame, __global const uchar* yPlane, __global const uchar* uPlane,
                           __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                           int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    frame[y * get_global_size(0) + x] =
        decodePixel(x, y, yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight);
}

__kernel void oggDecodeImg(__write_only image2d_t frame, __global const uchar* yPlane, __global const uchar* uPlane,
                           __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                           int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float4 rgba = decodePixel(x, y, yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight);
    write_imagef(frame, (int2)(x, y), rgba * IMAGE_SCALE);
}
