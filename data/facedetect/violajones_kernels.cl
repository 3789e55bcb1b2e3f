// The cascade kernels. The build puts the stage table of the shipped cascade (HAAR_WINDOW_SIZE,
// HAAR_STAGE_COUNT, haarStageTreeCounts, haarStageThresholds) before this text.
//
// A window passes when every stage's sum of leaf values reaches the stage threshold. A tree's
// feature is the weighted sum of its rectangles' pixel sums, scaled from the cascade window to the
// scan window, and is compared with the tree threshold times the window's standard deviation and
// area, so the classifier sees the window normalised for brightness and contrast.

// The same float operations as written, in every build: no fused multiply-adds.
#pragma OPENCL FP_CONTRACT OFF

// Packed window word: x in bits 20..31, y in bits 8..19, size in bits 0..7.
#define WINDOW_X(w) ((int)((w) >> 20))
#define WINDOW_Y(w) ((int)(((w) >> 8) & 0xfffu))
#define WINDOW_SIZE(w) ((int)((w)&0xffu))

#ifdef USEIMG
#define INTEGRAL_PLANE __read_only image2d_t
__constant sampler_t exactPixel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
// Sum of the pixels left of x and above y; the integral images include their own pixel.
inline float cornerSum(INTEGRAL_PLANE plane, int x, int y, int width)
{
    return (x > 0 && y > 0) ? read_imagef(plane, exactPixel, (int2)(x - 1, y - 1)).x : 0.0f;
}
inline float boxSum(INTEGRAL_PLANE plane, int x0, int y0, int x1, int y1, int width)
{
    return cornerSum(plane, x1, y1, width) - cornerSum(plane, x0, y1, width) - cornerSum(plane, x1, y0, width) +
           cornerSum(plane, x0, y0, width);
}
#else
#define INTEGRAL_PLANE __global const uint*
inline uint cornerSum(INTEGRAL_PLANE plane, int x, int y, int width)
{
    return (x > 0 && y > 0) ? plane[(y - 1) * width + x - 1] : 0u;
}
// Whole-frame sums wrap modulo 2^32; the box difference does not, as every box sum fits.
inline float boxSum(INTEGRAL_PLANE plane, int x0, int y0, int x1, int y1, int width)
{
    return (float)(cornerSum(plane, x1, y1, width) - cornerSum(plane, x0, y1, width) -
                   cornerSum(plane, x1, y0, width) + cornerSum(plane, x0, y0, width));
}
#endif

#define CASCADE_ARGUMENTS                                                                                      \
    __global const float4 *trees, __global const uchar4 *rect0, __global const float *rect0Weight,            \
        __global const uchar4 *rect1, __global const float *rect1Weight, __global const uchar4 *rect2,        \
        __global const float *rect2Weight, __global int *results, __global const uint *windows,              \
        INTEGRAL_PLANE integralSum, INTEGRAL_PLANE integralSquares, int stageCount, int windowCount, int width

// A window's place, scale and contrast.
typedef struct
{
    int x;
    int y;
    float scale;
    // Tree thresholds are multiplied by this: the standard deviation times the area.
    float norm;
} Window;

inline Window windowOf(uint word, INTEGRAL_PLANE integralSum, INTEGRAL_PLANE integralSquares, int width)
{
    Window w;
    w.x = WINDOW_X(word);
    w.y = WINDOW_Y(word);
    const int size = WINDOW_SIZE(word);
    w.scale = (float)size / (float)HAAR_WINDOW_SIZE;
    const float area = (float)(size * size);
    const float sum = boxSum(integralSum, w.x, w.y, w.x + size, w.y + size, width);
    const float squares = boxSum(integralSquares, w.x, w.y, w.x + size, w.y + size, width);
    const float mean = sum / area;
    const float variance = squares / area - mean * mean;
    // A flat window has no contrast to normalise; 1 keeps its features at their raw size.
    w.norm = (variance > 0.0f ? sqrt(variance) : 1.0f) * area;
    return w;
}

// A cascade rectangle scaled to the window, rounded to whole pixels.
inline int4 scaledRect(uchar4 r, Window w)
{
    const int x = w.x + (int)((float)r.x * w.scale + 0.5f);
    const int y = w.y + (int)((float)r.y * w.scale + 0.5f);
    const int rw = (int)((float)r.z * w.scale + 0.5f);
    const int rh = (int)((float)r.w * w.scale + 0.5f);
    return (int4)(x, y, x + rw, y + rh);
}

inline float rectArea(int4 r)
{
    return (float)((r.z - r.x) * (r.w - r.y));
}

// One tree's leaf value for the window.
inline float treeValue(int t, Window w, __global const float4* trees, __global const uchar4* rect0,
                       __global const float* rect0Weight, __global const uchar4* rect1,
                       __global const float* rect1Weight, __global const uchar4* rect2,
                       __global const float* rect2Weight, INTEGRAL_PLANE integralSum, int width)
{
    const float4 tree = trees[t];
    const int4 r0 = scaledRect(rect0[t], w);
    const int4 r1 = scaledRect(rect1[t], w);
    const int4 r2 = scaledRect(rect2[t], w);
    const float w1 = rect1Weight[t];
    const float w2 = rect2Weight[t];
    // Rounding changes the rectangles' areas; the first weight is set so the feature stays zero
    // on a flat window, as it is at the cascade's own size.
    const float w0 = -(w1 * rectArea(r1) + w2 * rectArea(r2)) / rectArea(r0);
    float feature = w0 * boxSum(integralSum, r0.x, r0.y, r0.z, r0.w, width);
    feature += w1 * boxSum(integralSum, r1.x, r1.y, r1.z, r1.w, width);
    if (w2 != 0.0f)
        feature += w2 * boxSum(integralSum, r2.x, r2.y, r2.z, r2.w, width);
    return feature < tree.x * w.norm ? tree.y : tree.z;
}

// One work-item per window; work-items past the last window write nothing.
__kernel void violaJones_NAIVE(CASCADE_ARGUMENTS)
{
    const int i = get_global_id(0);
    if (i >= windowCount)
        return;
    const Window w = windowOf(windows[i], integralSum, integralSquares, width);
    int t = 0;
    for (int s = 0; s < stageCount; ++s)
    {
        float stageSum = 0.0f;
        const int end = t + haarStageTreeCounts[s];
        for (; t < end; ++t)
            stageSum += treeValue(t, w, trees, rect0, rect0Weight, rect1, rect1Weight, rect2, rect2Weight,
                                  integralSum, width);
        if (stageSum < haarStageThresholds[s])
        {
            results[i] = 0;
            return;
        }
    }
    results[i] = 1;
}

// A work-group per window: its work-items share each stage's trees and add their leaf values in
// local memory. Every work-item of a group takes the same branches, so barriers stay uniform.
#define VIOLA_JONES_GROUP(NAME, GROUP)                                                                        \
    __kernel __attribute__((reqd_work_group_size(GROUP, 1, 1))) void NAME(CASCADE_ARGUMENTS)                   \
    {                                                                                                          \
        __local float partial[GROUP];                                                                          \
        const int i = get_group_id(0);                                                                         \
        const int lane = get_local_id(0);                                                                      \
        const Window w = windowOf(windows[i], integralSum, integralSquares, width);                            \
        int first = 0;                                                                                         \
        for (int s = 0; s < stageCount; ++s)                                                                   \
        {                                                                                                      \
            const int end = first + haarStageTreeCounts[s];                                                    \
            float sum = 0.0f;                                                                                  \
            for (int t = first + lane; t < end; t += GROUP)                                                    \
                sum += treeValue(t, w, trees, rect0, rect0Weight, rect1, rect1Weight, rect2, rect2Weight,       \
                                 integralSum, width);                                                          \
            partial[lane] = sum;                                                                               \
            barrier(CLK_LOCAL_MEM_FENCE);                                                                      \
            for (int span = GROUP / 2; span > 0; span /= 2)                                                    \
            {                                                                                                  \
                if (lane < span)                                                                               \
                    partial[lane] += partial[lane + span];                                                     \
                barrier(CLK_LOCAL_MEM_FENCE);                                                                  \
            }                                                                                                  \
            const float stageSum = partial[0];                                                                 \
            barrier(CLK_LOCAL_MEM_FENCE);                                                                      \
            if (stageSum < haarStageThresholds[s])                                                             \
            {                                                                                                  \
                if (lane == 0)                                                                                 \
                    results[i] = 0;                                                                            \
                return;                                                                                        \
            }                                                                                                  \
            first = end;                                                                                       \
        }                                                                                                      \
        if (lane == 0)                                                                                         \
            results[i] = 1;                                                                                    \
    }

VIOLA_JONES_GROUP(violaJones_LWS32, 32)
VIOLA_JONES_GROUP(violaJones_LWS64, 64)
