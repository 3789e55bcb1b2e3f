// Video frames of floats for the TV-L1 solver, built after yuv_to_rgba.cl: one work-item per
// pixel. Buffer frames always hold floats 0 to 255; image frames hold 0 to 255 as floats, or the
// 8-bit normalised 0 to 1 when built with USE_UNORM.

#ifdef USE_UNORM
#define IMAGE_SCALE (1.0f / 255.0f)
#else
#define IMAGE_SCALE 1.0f
#endif

__kernel void oggDecodeBfr(__global float4* frame, __global const uchar* yPlane, __global const uchar* uPlane,
                           __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                           int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    frame[y * get_global_size(0) + x] =
        yuvToRgba(yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight, x, y);
}

__kernel void oggDecodeImg(__write_only image2d_t frame, __global const uchar* yPlane, __global const uchar* uPlane,
                           __global const uchar* vPlane, int yStride, int uStride, int vStride, int halfWidth,
                           int halfHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float4 rgba = yuvToRgba(yPlane, uPlane, vPlane, yStride, uStride, vStride, halfWidth, halfHeight, x, y);
    write_imagef(frame, (int2)(x, y), rgba * IMAGE_SCALE);
}
