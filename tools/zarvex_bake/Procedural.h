#pragma once

#include "tools/scenegen/format/CameraPath.h"
#include "tools/zarvex_bake/KdTree.h"
#include "tools/zarvex_bake/RtData.h"

#include <cstdint>
#include <vector>

// The generated parts of the path tracer's data set that come from no scene file: static
// architecture and props, the materials with their texture atlases, and the sky faces. Fixed seeds:
// every run gives the same bytes.
namespace zarvex
{

// Triangles with what the data files keep per corner and per triangle.
struct TriangleSoup
{
    std::vector<Triangle> triangles;
    std::vector<Vec3> normals;             // three per triangle
    std::vector<Vec3> tangents;            // three per triangle
    std::vector<std::array<float, 2>> uvs; // three per triangle
    std::vector<uint32_t> materials;       // one per triangle

    size_t size() const { return triangles.size(); }
    void append(const TriangleSoup& other);
};

// The hall, its columns, arches and props, then a tiled ground making the total exactly `count`.
// Props and plant cards are drawn until their box keeps clear of the camera's path. Throws
// std::invalid_argument when a triangle still comes near the path (a fixed part of the hall in
// its way) or no clear place is found.
TriangleSoup makeStaticGeometry(size_t count, const std::vector<scenegen::CameraKey>& cameraPath);

struct MaterialSet
{
    std::vector<RtMaterial> materials;
    // atlasWidth x atlasRows texels each, RGBA, rows top-down.
    std::vector<uint32_t> diffuse, mask, normal;
};

// Materials of the generated geometry, numbered as makeStaticGeometry uses them.
enum GeneratedMaterial : uint32_t
{
    stoneFloor,
    brickWall,
    plaster,
    wood,
    metal,
    foliage,
    lampGlow,
    groundMaterial,
    generatedMaterialCount
};

MaterialSet makeMaterials();

// The six faces in the order +x, -x, +y, -y, +z, -z, each skySize x skySize texels.
std::vector<std::vector<uint32_t>> makeSkyFaces();

} // namespace zarvex
