#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace QXE
{

// One vertex of a skinned geometry while it is split into joint palettes.
struct SkinVertex
{
    float texCoord0[2] = {0.0f, 0.0f};
    float texCoord1[2] = {0.0f, 0.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float tangent[3] = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> weights = {};
    std::array<std::uint16_t, 4> joints = {};
};

// The triangles of one palette: at most a limit of joints, vertices renumbered within it.
struct JointPalette
{
    // Takes the triangle when its joints still fit; joints of zero-weight influences do not count.
    bool tryAddTriangle(const SkinVertex (&corners)[3], const std::uint16_t (&sources)[3], unsigned limit);
    std::uint16_t addVertex(const SkinVertex& vertex, std::uint16_t source);

    std::vector<std::uint16_t> joints;
    std::vector<SkinVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::map<std::uint16_t, std::uint16_t> vertexOfSource;
};

} // namespace QXE
