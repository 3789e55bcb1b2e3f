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
// The same for a window off the frame's top row and left column, whose corners all lie inside.
inline float boxSumInside(INTEGRAL_PLANE plane, int x0, int y0, int x1, int y1, int width)
{
    return read_imagef(plane, exactPixel, (int2)(x1 - 1, y1 - 1)).x -
           read_imagef(plane, exactPixel, (int2)(x0 - 1, y1 - 1)).x -
           read_imagef(plane, exactPixel, (int2)(x1 - 1, y0 - 1)).x +
           read_imagef(plane, exactPixel, (int2)(x0 - 1, y0 - 1)).x;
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
// The same for a window off the frame's top row and left column, whose corners all lie inside.
inline float boxSumInside(INTEGRAL_PLANE plane, int x0, int y0, int x1, int y1, int width)
{
    return (float)(plane[(y1 - 1) * width + x1 - 1] - plane[(y1 - 1) * width + x0 - 1] -
                   plane[(y0 - 1) * width + x1 - 1] + plane[(y0 - 1) * width + x0 - 1]);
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

// A cascade rectangle scaled to a window size, rounded to whole pixels, as corners relative to
// the window's top left.
inline int4 scaledOffsets(uchar4 r, float scale)
{
    const int x = (int)((float)r.x * scale + 0.5f);
    const int y = (int)((float)r.y * scale + 0.5f);
    const int rw = (int)((float)r.z * scale + 0.5f);
    const int rh = (int)((float)r.w * scale + 0.5f);
    return (int4)(x, y, x + rw, y + rh);
}

inline float rectArea(int4 r)
{
    return (float)((r.z - r.x) * (r.w - r.y));
}

// Rounding changes the rectangles' areas; the first weight is set so the feature stays zero on a
// flat window, as it is at the cascade's own size.
inline float firstWeight(int4 r0, int4 r1, int4 r2, float w1, float w2)
{
    return -(w1 * rectArea(r1) + w2 * rectArea(r2)) / rectArea(r0);
}

// One tree's leaf value for the window at (x, y), from its scaled rectangles and weights.
inline float leafValue(float4 tree, int x, int y, int4 r0, int4 r1, int4 r2, float w0, float w1, float w2,
                       float norm, INTEGRAL_PLANE integralSum, int width)
{
    float feature = w0 * boxSum(integralSum, x + r0.x, y + r0.y, x + r0.z, y + r0.w, width);
    feature += w1 * boxSum(integralSum, x + r1.x, y + r1.y, x + r1.z, y + r1.w, width);
    if (w2 != 0.0f)
        feature += w2 * boxSum(integralSum, x + r2.x, y + r2.y, x + r2.z, y + r2.w, width);
    return feature < tree.x * norm ? tree.y : tree.z;
}

inline float leafValueInside(float4 tree, int x, int y, int4 r0, int4 r1, int4 r2, float w0, float w1,
                             float w2, float norm, INTEGRAL_PLANE integralSum, int width)
{
    float feature = w0 * boxSumInside(integralSum, x + r0.x, y + r0.y, x + r0.z, y + r0.w, width);
    feature += w1 * boxSumInside(integralSum, x + r1.x, y + r1.y, x + r1.z, y + r1.w, width);
    if (w2 != 0.0f)
        feature += w2 * boxSumInside(integralSum, x + r2.x, y + r2.y, x + r2.z, y + r2.w, width);
    return feature < tree.x * norm ? tree.y : tree.z;
}

// One tree's leaf value for the window, its rectangles scaled here.
inline float treeValue(int t, Window w, __global const float4* trees, __global const uchar4* rect0,
                       __global const float* rect0Weight, __global const uchar4* rect1,
                       __global const float* rect1Weight, __global const uchar4* rect2,
                       __global const float* rect2Weight, INTEGRAL_PLANE integralSum, int width)
{
    const int4 r0 = scaledOffsets(rect0[t], w.scale);
    const int4 r1 = scaledOffsets(rect1[t], w.scale);
    const int4 r2 = scaledOffsets(rect2[t], w.scale);
    const float w1 = rect1Weight[t];
    const float w2 = rect2Weight[t];
    return leafValue(trees[t], w.x, w.y, r0, r1, r2, firstWeight(r0, r1, r2, w1, w2), w1, w2, w.norm,
                     integralSum, width);
}

// The first trees, which nearly every window runs, scaled once per work-group for the size of its
// first window: the list runs size by size, so a group's windows nearly always share it.
#define SCALED_TREES (HAAR_TREE_COUNT < 128 ? HAAR_TREE_COUNT : 128)

// One work-item per window; work-items past the last window write nothing.
__kernel void violaJones_NAIVE(CASCADE_ARGUMENTS)
{
    __local int4 scaled0[SCALED_TREES];
    __local int4 scaled1[SCALED_TREES];
    __local int4 scaled2[SCALED_TREES];
    __local float scaledWeight0[SCALED_TREES];
    const int i = get_global_id(0);
    const int lane = get_local_id(0);
    const int groupFirst = i - lane;
    const int groupSize = get_local_size(0);
    const int tableSize = groupFirst < windowCount ? WINDOW_SIZE(windows[groupFirst]) : 0;
    const float tableScale = (float)tableSize / (float)HAAR_WINDOW_SIZE;
    for (int t = lane; t < SCALED_TREES; t += groupSize)
    {
        const int4 r0 = scaledOffsets(rect0[t], tableScale);
        const int4 r1 = scaledOffsets(rect1[t], tableScale);
        const int4 r2 = scaledOffsets(rect2[t], tableScale);
        scaled0[t] = r0;
        scaled1[t] = r1;
        scaled2[t] = r2;
        scaledWeight0[t] = firstWeight(r0, r1, r2, rect1Weight[t], rect2Weight[t]);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    if (i >= windowCount)
        return;
    const uint word = windows[i];
    const Window w = windowOf(word, integralSum, integralSquares, width);
    const int tableEnd = WINDOW_SIZE(word) == tableSize ? SCALED_TREES : 0;
    int t = 0;
    for (int s = 0; s < stageCount; ++s)
    {
        float stageSum = 0.0f;
        const int end = t + haarStageTreeCounts[s];
        // Off the frame's top row and left column no corner needs its edge test.
        if (w.x > 0 && w.y > 0)
            for (; t < end && t < tableEnd; ++t)
                stageSum += leafValueInside(trees[t], w.x, w.y, scaled0[t], scaled1[t], scaled2[t],
                                            scaledWeight0[t], rect1Weight[t], rect2Weight[t], w.norm, integralSum,
                                            width);
        for (; t < end && t < tableEnd; ++t)
            stageSum += leafValue(trees[t], w.x, w.y, scaled0[t], scaled1[t], scaled2[t], scaledWeight0[t],
                                  rect1Weight[t], rect2Weight[t], w.norm, integralSum, width);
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
