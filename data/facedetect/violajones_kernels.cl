// The cascade kernels. The build puts the stage table of the shipped cascade (HAAR_STAGE_COUNT,
// haarStageTreeCounts, haarStageThresholds) before this text.

#ifdef USEIMG
#define INTEGRAL_PLANE __read_only image2d_t
#else
#define INTEGRAL_PLANE __global const uint*
#endif

#define CASCADE_ARGUMENTS                                                                                      \
    __global const float4 *trees, __global const uchar4 *rect0, __global const float *rect0Weight,            \
        __global const uchar4 *rect1, __global const float *rect1Weight, __global const uchar4 *rect2,        \
        __global const float *rect2Weight, __global int *results, __global const uint *windows,              \
        INTEGRAL_PLANE integralSum, INTEGRAL_PLANE integralSquares, int stageCount, int windowCount, int width

// One work-item per window.
__kernel void violaJones_NAIVE(CASCADE_ARGUMENTS)
{
}

// A work-group of 32 work-items per window.
__kernel void violaJones_LWS32(CASCADE_ARGUMENTS)
{
}

// A work-group of 64 work-items per window.
__kernel void violaJones_LWS64(CASCADE_ARGUMENTS)
{
}
