#pragma once

#include <cstdint>

// The per-pixel records of the path tracer's device buffers, as the host sizes the buffers and the
// tests read them back. The kernels (src_cl/desktop/rt_qxe/rt_types.cl and the files using it)
// define them in their own words; a record here has exactly the size the kernels use.
namespace rt
{

struct Float4
{
    float v[4];
};
static_assert(sizeof(Float4) == 16, "a float4");

struct Float2
{
    float v[2];
};
static_assert(sizeof(Float2) == 8, "a float2");

// One ray (RtRay): origin, then direction; the intersection ignores both w.
struct Ray
{
    float origin[4];
    float direction[4];
};
static_assert(sizeof(Ray) == 32, "a ray is two float4");

// The nearest hit of one ray (RtHit): distance in lengths of the ray's direction, the barycentric
// weights of corners 1 and 2, and the scene triangle, -1 without a hit.
struct Hit
{
    float distance;
    float u;
    float v;
    int32_t triangle;
};
static_assert(sizeof(Hit) == 16, "a hit is three floats and an int");

// The surface at a path's hit (RtSurface).
struct Surface
{
    float position[4];
    float normal[4];
    float geometricNormal[4];
    float albedo[4];
    float emission[4];
};
static_assert(sizeof(Surface) == 80, "a surface is five float4");

// A path's state from bounce to bounce (PathState): throughput, then the sample's sub-pixel offset.
struct PathState
{
    float throughput[4];
    float pixelOffset[4];
};
static_assert(sizeof(PathState) == 32, "a path state is two float4");

// The first bounce's surface, kept per pixel: position, shading normal, albedo, emission.
struct PrimaryHit
{
    float position[4];
    float normal[4];
    float albedo[4];
    float emission[4];
};
static_assert(sizeof(PrimaryHit) == 64, "a primary hit is four float4");

// The debug primary rays' pixel data: origin, direction, pixel centre (x, y), then zeros.
struct DebugPixel
{
    float origin[4];
    float direction[4];
    float centre[4];
    float reserved[4];
};
static_assert(sizeof(DebugPixel) == 64, "a debug pixel is four float4");

// One 8-bit RGBA pixel of the output image.
struct Rgba8
{
    uint8_t v[4];
};
static_assert(sizeof(Rgba8) == 4, "an RGBA pixel is four bytes");

// A 4 x 4 matrix of floats: a joint or rigid transform as the mesh update reads it.
struct Matrix
{
    float m[16];
};
static_assert(sizeof(Matrix) == 64, "a matrix is sixteen floats");

} // namespace rt
