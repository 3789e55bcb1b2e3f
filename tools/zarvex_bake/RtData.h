#pragma once

#include <cstdint>

// The host's mirror of the element layouts in src_cl/desktop/rt_qxe/rt_types.cl: the data tool
// writes and checks the files through these, the kernels read them through that file.
namespace zarvex
{

struct Float4
{
    float x, y, z, w;
};

struct RtTriangle
{
    Float4 v0;
    Float4 edge1;
    Float4 edge2;
};
static_assert(sizeof(RtTriangle) == 48, "a triangle record is three float4");

enum MaterialFlag : int32_t
{
    materialMasked = 1,
    materialEmissive = 2,
};

struct RtMaterial
{
    Float4 diffuse;
    Float4 emission;
    int32_t region[4]; // x, y, width, height in atlas texels; width 0: untextured
    Float4 params;     // roughness, normal strength, mask cut-off, flags
};
static_assert(sizeof(RtMaterial) == 64, "a material record is four 16-byte vectors");

constexpr int atlasWidth = 1024;
constexpr int skySize = 256;

struct RtBox
{
    Float4 minCorner;
    Float4 maxCorner;
};
static_assert(sizeof(RtBox) == 32, "the tree's box is two float4");

struct RtKdNode
{
    uint32_t word;
    float split;
};
static_assert(sizeof(RtKdNode) == 8, "a tree node is a uint and a float");

constexpr uint32_t kdLeaf = 3;
constexpr uint32_t kdNoList = 0xffffffffu;
constexpr int32_t kdNoRope = -1;
// Floats of "kdnodeAABBpp.dat" and ints of "kdnoderope.dat" per node.
constexpr int kdBoxFloats = 6;
constexpr int kdRopes = 6;

inline bool isKdLeaf(const RtKdNode& node)
{
    return (node.word & 3u) == kdLeaf;
}

} // namespace zarvex
