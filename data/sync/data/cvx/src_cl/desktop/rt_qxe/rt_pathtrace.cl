// The path tracer's frame: random numbers, camera rays, diffuse bounces, the per-pixel stack of
// bounce results, accumulation, compositing and tone mapping.
//
// Light at a path's hit on bounce b, with albedo A_b and emission E_b: the sky sample brings D_b
// (skyColor, without the albedo), and the bounce ray, drawn with a cosine density so that Lambert's
// factors cancel, brings the light L_{b+1} = E_{b+1} + A_{b+1} (D_{b+1} + L_{b+2}) of the next hit.
// The stack keeps, per level b, D_b plus the next hit's emission (pathStack0) and A_b (pathStack1,
// w 1 while a level b + 1 exists), so the light arriving at the primary surface is
//   D_0 + E_1 + A_1 (D_1 + E_2 + A_2 (...)).
// The levels above the lowest kept one are folded into their parents after the bounces (upStack);
// accumColors walks what is left: level 0 is the direct layer, the rest the indirect layer. The
// two layers are denoised apart, still without the primary albedo, and the albedo is applied when
// composing. Paths that escape after the first bounce add nothing: the sky and the sun come in
// only through the sky samples.

// Per-pixel path state (pathState, 32 bytes): the path's throughput so far (w unused), then the
// sample's sub-pixel offset (x, y) within its pixel.
typedef struct
{
    float4 throughput;
    float4 pixelOffset;
} PathState;

// Bounce rays start this far off the surface, along its geometric normal.
#define BOUNCE_OFFSET 1e-3f
// Levels the stack walk follows at most (the stack has one level per bounce).
#define MAX_STACK_LEVELS 64
// After this many accumulated frames the composed image leans half on the unfiltered mean: the
// denoiser's bias matters more than the noise it removes once the mean has settled.
#define SETTLED_FRAMES 16.0f
// Scene radiance to display radiance before the tone curve.
#define EXPOSURE 0.6f

// One step of Marsaglia's xorshift128 on the pixel's state (the host seeds it).
RT_INLINE uint nextRandom(uint4* state)
{
    const uint t = state->x ^ (state->x << 11);
    state->x = state->y;
    state->y = state->z;
    state->z = state->w;
    state->w = state->w ^ (state->w >> 19) ^ t ^ (t >> 8);
    return state->w;
}

// 24 random bits to [0, 1).
RT_INLINE float unitFloat(uint bits)
{
    return (float)(bits >> 8) * (1.0f / 16777216.0f);
}

// Two fresh numbers in [0, 1) for every pixel whose ray is active.
__kernel void generateRandomNumber(__global const int* flags, __global uint4* states, __global float2* numbers)
{
    const int i = rtPixelIndex();
    if (!(flags[i] & RT_RAY_ACTIVE))
        return;
    uint4 state = states[i];
    // xorshift never leaves the all-zero state; a seed of zeros gets a fixed non-zero one.
    if ((state.x | state.y | state.z | state.w) == 0u)
        state = (uint4)(0x9e3779b9u, 0x243f6a88u, 0xb7e15162u, 0x6a09e667u);
    const float a = unitFloat(nextRandom(&state));
    const float b = unitFloat(nextRandom(&state));
    states[i] = state;
    numbers[i] = (float2)(a, b);
}

// Everything the accumulation sums, back to nothing; every pixel's path active.
__kernel void clearAccumColorsIterative(__global float4* runningSum2, __global float4* runningSum3,
                                        __global float4* runningSum1, __global float4* runningSum0,
                                        __global int* pathRayFlags, __global uint* pixelCounters,
                                        __global float4* pathColor, __global float4* pathAux0,
                                        __global float4* pathAux1)
{
    const int i = rtPixelIndex();
    runningSum0[i] = runningSum1[i] = runningSum2[i] = runningSum3[i] = (float4)(0.0f);
    pathColor[i] = pathAux0[i] = pathAux1[i] = (float4)(0.0f);
    pathRayFlags[i] = RT_RAY_ACTIVE;
    pixelCounters[i] = 0u;
}

// What one frame sums, back to nothing.
__kernel void clearAccumColors(__global float4* frameSum0, __global float4* filterLayer0,
                               __global float4* filterLayer1, __global float4* frameSum1,
                               __global float4* guideImage)
{
    const int i = rtPixelIndex();
    frameSum0[i] = frameSum1[i] = (float4)(0.0f);
    filterLayer0[i] = filterLayer1[i] = (float4)(0.0f);
    guideImage[i] = (float4)(0.0f);
}

// A sample of the tent of the given width around 0, from u in [0, 1).
RT_INLINE float tent(float u, float width)
{
    const float x = 2.0f * u - 1.0f;
    const float offset = x < 0.0f ? sqrt(1.0f + x) - 1.0f : 1.0f - sqrt(1.0f - x);
    return offset * 0.5f * width;
}

// The camera ray of this sample, spread over the pixel with a tent.
__kernel void generatePrimaryRays(__global const int* intParams, __global const RtFloatParams* floatParams,
                                  __global const RtCamera* camera, __global const float2* randomNumbers,
                                  __global uint* pixelCounters, __global int* flags, __global RtRay* rays,
                                  __global PathState* states, __global float4* primaryHitData)
{
    const int i = rtPixelIndex();
    const float2 random = randomNumbers[i];
    const float width = fmax(floatParams->pixelFilterWidth, 0.0f);
    const float2 offset = (float2)(0.5f + tent(random.x, width), 0.5f + tent(random.y, width));
    RtRay ray;
    ray.origin = (float4)(camera->eye.xyz, 1.0f);
    ray.direction = rtNormalizeDirection(rtPixelDirection(camera, offset));
    rays[i] = ray;
    flags[i] = RT_RAY_ACTIVE;
    PathState state;
    state.throughput = (float4)(1.0f, 1.0f, 1.0f, 0.0f);
    state.pixelOffset = (float4)(offset, 0.0f, 0.0f);
    states[i] = state;
    pixelCounters[i] += 1u;
    for (int k = 0; k < 4; ++k)
        primaryHitData[4 * i + k] = (float4)(0.0f);
}

// The next ray of each path that found a surface, drawn with a cosine density around the shading
// normal; paths that found nothing end here.
__kernel void generateCosRay(__global const float2* randomNumbers, __global RtRay* rays, __global PathState* states,
                             __global const RtSurface* surfaces, __global const RtMaterial* materials,
                             __global const float* skySamplePdf, __global int* flags)
{
    const int i = rtPixelIndex();
    const RtSurface surface = surfaces[i];
    if (!(flags[i] & RT_RAY_ACTIVE) || surface.position.w <= 0.0f)
    {
        flags[i] = 0;
        return;
    }
    const float2 random = randomNumbers[i];
    const float3 n = surface.normal.xyz;
    // A frame around n (Duff et al.'s branch-free basis).
    const float sign = n.z >= 0.0f ? 1.0f : -1.0f;
    const float a = -1.0f / (sign + n.z);
    const float b = n.x * n.y * a;
    const float3 t = (float3)(1.0f + sign * n.x * n.x * a, sign * b, -sign * n.x);
    const float3 s = (float3)(b, sign + n.y * n.y * a, -n.y);
    const float radius = sqrt(random.x);
    const float phi = 2.0f * M_PI_F * random.y;
    float3 direction = t * (radius * cos(phi)) + s * (radius * sin(phi)) + n * sqrt(fmax(1.0f - random.x, 0.0f));
    // A mapped normal can send the ray below the surface: mirror it back above.
    const float3 g = surface.geometricNormal.xyz;
    const float below = dot(direction, g);
    if (below < 0.0f)
        direction -= 2.0f * below * g;
    RtRay ray;
    ray.origin = (float4)(surface.position.xyz + g * BOUNCE_OFFSET, 1.0f);
    ray.direction = rtNormalizeDirection((float4)(direction, 0.0f));
    rays[i] = ray;
    states[i].throughput *= (float4)(surface.albedo.xyz, 1.0f);
}

// Level `bounce` of the pixel's stack; on the first bounce also the albedo the filter's guide, the
// sample's colour and the accumulation's mean albedo are made of.
__kernel void writeStack(int bounce, int sample, __global const int* intParams, __global const RtSurface* surfaces,
                         __global const RtMaterial* materials, __global const RtRay* rays,
                         __global const PathState* states, __global const float* skySamplePdf,
                         __global const float4* skyColor, __global const float4* pathColor,
                         __global const RtLightParams* light, __global float4* guideImage,
                         __global float4* pathAux0, __global float4* pathAux1, __global float4* pathStack0,
                         __global float4* pathStack1)
{
    const int i = rtPixelIndex();
    const int pixels = get_global_size(0) * get_global_size(1);
    const int bounces = intParams[RT_INT_BOUNCES];
    const float sampleWeight = 1.0f / (float)max(intParams[RT_INT_SAMPLES], 1);
    const RtSurface surface = surfaces[i];
    const float hit = surface.position.w > 0.0f ? 1.0f : 0.0f;
    const float3 albedo = surface.albedo.xyz * hit;
    pathStack0[bounce * pixels + i] = (float4)(skyColor[i].xyz * hit, 0.0f);
    pathStack1[bounce * pixels + i] = (float4)(albedo, bounce + 1 < bounces ? 1.0f : 0.0f);
    if (bounce > 0)
        pathStack0[(bounce - 1) * pixels + i] += (float4)(surface.emission.xyz * hit, 0.0f);
    if (bounce == 0)
    {
        pathAux0[i] = (float4)(albedo, hit);
        pathAux1[i] += (float4)(albedo, 1.0f);
        guideImage[i] += (float4)(albedo, hit) * sampleWeight;
    }
}

// Folds level `level` into the level below: the light it brings, times its albedo.
__kernel void upStack(int level, __global float4* pathStack0, __global float4* pathStack1)
{
    const int i = rtPixelIndex();
    const int pixels = get_global_size(0) * get_global_size(1);
    const int upper = level * pixels + i;
    const int lower = (level - 1) * pixels + i;
    pathStack0[lower] += (float4)(pathStack1[upper].xyz * pathStack0[upper].xyz, 0.0f);
    pathStack0[upper] = (float4)(0.0f);
    pathStack1[upper] = (float4)(0.0f, 0.0f, 0.0f, pathStack1[upper].w);
}

// The sample's share of the frame: the direct and the indirect layer for the filter, what the
// camera saw directly, and the sample's unfiltered colour. Every path starts the next sample active.
__kernel void accumColors(int samples, __global const float4* pathColor, __global int* pathRayFlags,
                          __global const float4* pathStack0, __global const float4* pathStack1,
                          __global float4* filterLayer0, __global float4* filterLayer1, __global float4* frameSum1,
                          __global float4* frameSum0, __global const float4* pathAux0)
{
    const int i = rtPixelIndex();
    const int pixels = get_global_size(0) * get_global_size(1);
    const float weight = 1.0f / (float)max(samples, 1);
    const float3 direct = pathStack0[i].xyz;
    float3 indirect = (float3)(0.0f);
    float3 throughput = (float3)(1.0f);
    for (int level = 0; level + 1 < MAX_STACK_LEVELS && pathStack1[level * pixels + i].w > 0.0f; ++level)
    {
        const int next = (level + 1) * pixels + i;
        throughput *= pathStack1[next].xyz;
        indirect += throughput * pathStack0[next].xyz;
    }
    const float3 seen = pathColor[i].xyz;
    filterLayer0[i] += (float4)(direct * weight, 0.0f);
    filterLayer1[i] += (float4)(indirect * weight, 0.0f);
    frameSum1[i] += (float4)(seen * weight, 0.0f);
    frameSum0[i] += (float4)((seen + pathAux0[i].xyz * (direct + indirect)) * weight, 0.0f);
    pathRayFlags[i] = RT_RAY_ACTIVE;
}

// The frame joins the accumulation; the image is the accumulated mean: what the camera saw
// directly plus the mean albedo times the denoised light, leaning toward the unfiltered mean as
// frames pile up.
__kernel void composite(int accumulatedFrames, __global const int* intParams, __global const uint* pixelCounters,
                        __global const float4* frameSum0, __global const float4* frameSum1,
                        __global const float4* pathAux1, __global const float4* filteredLayer0,
                        __global const float4* filteredLayer1, __global float4* runningSum0,
                        __global float4* runningSum2, __global float4* runningSum3, __global float4* runningSum1,
                        __global float4* accum, __global const float* shadowMask)
{
    const int i = rtPixelIndex();
    const float4 unfilteredSum = runningSum0[i] + frameSum0[i];
    const float4 seenSum = runningSum1[i] + frameSum1[i];
    const float4 directSum = runningSum2[i] + filteredLayer0[i];
    const float4 indirectSum = runningSum3[i] + filteredLayer1[i];
    runningSum0[i] = unfilteredSum;
    runningSum1[i] = seenSum;
    runningSum2[i] = directSum;
    runningSum3[i] = indirectSum;
    const float frames = (float)max(accumulatedFrames, 1);
    const float4 albedoSum = pathAux1[i];
    const float3 albedo = albedoSum.w > 0.0f ? albedoSum.xyz / albedoSum.w : (float3)(0.0f);
    const float3 filtered = (seenSum.xyz + albedo * (directSum.xyz + indirectSum.xyz)) / frames;
    const float3 unfiltered = unfilteredSum.xyz / frames;
    const float settled = (frames - 1.0f) / (frames - 1.0f + SETTLED_FRAMES);
    accum[i] = (float4)(mix(filtered, unfiltered, settled), 1.0f);
}

// Narkowicz's fit of the ACES filmic curve, then the display's gamma; in place in accum.
__kernel void toneMapping(__global const float4* guideImage, __global const int* intParams,
                          __global const float4* pathColor, __global uchar4* output, __global float4* accum)
{
    const int i = rtPixelIndex();
    const float3 x = fmax(accum[i].xyz * EXPOSURE, 0.0f);
    const float3 curve = clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
    accum[i] = (float4)(pow(curve, (float3)(1.0f / 2.2f)), 1.0f);
}
