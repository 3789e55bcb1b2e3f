#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scenegen
{

// One joint influence of a skinned vertex: the joint node's name and its weight.
struct Influence
{
    std::string joint;
    float weight = 0.0f;
};

// What a mesh file holds. Skinned meshes carry influences per vertex instead of the second
// texture coordinates.
struct MeshRecord
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 3>> tangents;
    std::vector<std::array<float, 2>> texCoords0;
    std::vector<std::array<float, 2>> texCoords1;
    std::vector<std::uint16_t> indices;
    bool skinned = false;
    std::vector<std::vector<Influence>> influences;
};

// The mesh file, little-endian and without padding between its blocks.
std::string meshBytes(const MeshRecord& mesh);
// A level-of-detail file: the index count, then the indices.
std::string lodBytes(const std::vector<std::uint16_t>& indices);

} // namespace scenegen
