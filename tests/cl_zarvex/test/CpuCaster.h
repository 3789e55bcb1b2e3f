#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// The reference for the intersection kernels: every ray against every triangle on the host, with
// the same Moeller-Trumbore test and the same mask rule (nearest mask texel of the material's
// region, alpha against the cut-off).
namespace calctest
{

struct Float3
{
    float x, y, z;
};

inline Float3 operator-(Float3 a, Float3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float dot(Float3 a, Float3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Float3 cross(Float3 a, Float3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct CpuTriangle
{
    Float3 v0, edge1, edge2;
};

// A record of "tris.dat": the first corner and the two edges leaving it, one float4 each.
struct CpuTriangle4
{
    float v0[4], edge1[4], edge2[4];

    CpuTriangle plain() const
    {
        return {{v0[0], v0[1], v0[2]}, {edge1[0], edge1[1], edge1[2]}, {edge2[0], edge2[1], edge2[2]}};
    }
};
static_assert(sizeof(CpuTriangle4) == 48);

// As the data files hold a material: only what the mask rule reads.
struct CpuMaterial
{
    float diffuse[4];
    float emission[4];
    int32_t region[4];
    float params[4]; // roughness, normal strength, mask cut-off, flags
};
static_assert(sizeof(CpuMaterial) == 64);

constexpr int maskedFlag = 1;
constexpr int atlasWidth = 1024;
constexpr float minHitDistance = 1e-4f;
constexpr float parallel = 1e-12f;

struct CpuHit
{
    int triangle = -1;
    float distance = 0;
    float u = 0, v = 0;
    // The nearest candidate's mask texel or its hit lay too close to a boundary to call.
    bool ambiguous = false;
};

// Barycentric bounds widened by `slack` let a near-miss on a shared edge count.
inline bool hitTriangle(Float3 origin, Float3 direction, const CpuTriangle& t, float slack, float& distance,
                        float& u, float& v)
{
    const Float3 p = cross(direction, t.edge2);
    const float det = dot(t.edge1, p);
    if (std::fabs(det) < parallel)
        return false;
    const float inverse = 1.0f / det;
    const Float3 s = origin - t.v0;
    const Float3 q = cross(s, t.edge1);
    u = dot(s, p) * inverse;
    v = dot(direction, q) * inverse;
    distance = dot(t.edge2, q) * inverse;
    return u >= -slack && v >= -slack && u + v <= 1.0f + slack && distance > minHitDistance;
}

class CpuCaster
{
public:
    std::vector<CpuTriangle> triangles;
    std::vector<std::array<float, 2>> uvs; // three per triangle
    std::vector<uint32_t> matIds;
    std::vector<CpuMaterial> materials;
    std::vector<uint32_t> maskAtlas;
    bool masked = true;

    CpuHit cast(Float3 origin, Float3 direction) const
    {
        struct Candidate
        {
            float distance, u, v;
            int triangle;
        };
        std::vector<Candidate> candidates;
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            float d, u, v;
            if (hitTriangle(origin, direction, triangles[i], 0.0f, d, u, v))
                candidates.push_back({d, u, v, int(i)});
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        CpuHit hit;
        for (const Candidate& c : candidates)
        {
            const Solidity solidity = masked ? maskAt(c.triangle, c.u, c.v) : Solidity::Solid;
            if (solidity == Solidity::Unclear || nearEdge(c.u, c.v))
            {
                hit.ambiguous = true;
                return hit;
            }
            if (solidity == Solidity::Solid)
                return {c.triangle, c.distance, c.u, c.v, false};
        }
        return hit;
    }

    // The distance at which the ray meets triangle t with a little barycentric slack, or -1.
    float distanceTo(Float3 origin, Float3 direction, int t) const
    {
        float d, u, v;
        return hitTriangle(origin, direction, triangles[size_t(t)], 1e-4f, d, u, v) ? d : -1.0f;
    }

private:
    enum class Solidity
    {
        Solid,
        Empty,
        Unclear
    };

    static bool nearEdge(float u, float v)
    {
        constexpr float edge = 1e-4f;
        return u < edge || v < edge || 1.0f - u - v < edge;
    }

    Solidity maskAt(int t, float u, float v) const
    {
        const CpuMaterial& m = materials[matIds[size_t(t)]];
        if ((int(m.params[3]) & maskedFlag) == 0 || m.region[2] <= 0)
            return Solidity::Solid;
        const auto& a = uvs[3 * size_t(t)];
        const auto& b = uvs[3 * size_t(t) + 1];
        const auto& c = uvs[3 * size_t(t) + 2];
        float texel[2];
        for (int k = 0; k < 2; ++k)
        {
            const float coordinate = (1.0f - u - v) * a[k] + u * b[k] + v * c[k];
            texel[k] = (coordinate - std::floor(coordinate)) * float(m.region[2 + k]);
            // Rounding on the device may land on the neighbouring texel.
            const float fraction = texel[k] - std::floor(texel[k]);
            if (fraction < 1e-3f || fraction > 1.0f - 1e-3f)
                return Solidity::Unclear;
        }
        const int x = std::min(int(texel[0]), m.region[2] - 1);
        const int y = std::min(int(texel[1]), m.region[3] - 1);
        const uint32_t value = maskAtlas[size_t(m.region[1] + y) * atlasWidth + size_t(m.region[0] + x)];
        return float(value >> 24) / 255.0f >= m.params[2] ? Solidity::Solid : Solidity::Empty;
    }
};

} // namespace calctest
