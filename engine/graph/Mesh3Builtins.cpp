/*
 * Fills a geometry with fixed shapes: a quad, a batch of particles, the quads of a lens flare and
 * a crossed pair for sparks. Each adds positions and indices, plus texture coordinates for all but
 * the spark; none adds normals or tangents.
 */
#include "engine/graph/Mesh3.h"

namespace QXE
{

namespace
{

// The six indices of a quad whose first vertex is b.
void appendQuadIndices(std::vector<std::uint16_t>& indices, std::uint32_t b)
{
    // Two triangles share the diagonal from the first corner: b = 4 gives 4, 5, 6 and 4, 6, 7.
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        indices.push_back(static_cast<std::uint16_t>(b + k));
}

void appendQuadCorners(Mesh3& g)
{
    // The order must match the corner order of createQuad; the second set holds each corner's
    // direction from the centre.
    g.texCoords[0].insert(g.texCoords[0].end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    g.texCoords[1].insert(g.texCoords[1].end(), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
}

struct FlareQuad
{
    float w, h, u0, u1;
};

constexpr FlareQuad flareQuads[5] = {
    {10.0f, 0.5f, 0.0f, 0.25f},  {1.0f, 1.0f, 0.75f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.75f},
    {1.25f, 1.25f, 0.5f, 0.75f}, {1.8f, 1.8f, 0.75f, 1.0f},
};

} // namespace

void Mesh3::createQuad(float minX, float maxX, float minY, float maxY, float z)
{
    positions.insert(positions.end(), {{minX, minY, z}, {maxX, minY, z}, {maxX, maxY, z}, {minX, maxY, z}});
    appendQuadCorners(*this);
    appendQuadIndices(indices, 0);
}

void Mesh3::createParticles(unsigned count)
{
    for (unsigned p = 0; p < count; ++p)
    {
        const float at = static_cast<float>(p);
        // The four corners coincide, each coordinate holding the particle number, so only the
        // texture coordinates tell them apart. Indices have 16 bits, which allows 16384 particles:
        // the last one ends at vertex 65535.
        positions.insert(positions.end(), 4, Vector3D(at, at, at));
        appendQuadCorners(*this);
        appendQuadIndices(indices, 4 * p);
    }
}

void Mesh3::createLensFlare()
{
    for (std::uint32_t q = 0; q < 5; ++q)
    {
        const FlareQuad& f = flareQuads[q];
        // The quads lie at depths 0, 0.35, 0.6, 0.85 and 1.1.
        const float z = static_cast<float>(q) * 0.25f + (q > 0 ? 0.1f : 0.0f);
        const float x = 0.1f * f.w;
        const float y = 0.1f * f.h;
        positions.insert(positions.end(), {{-x, -y, z}, {x, -y, z}, {-x, y, z}, {x, y, z}});
        texCoords[0].insert(texCoords[0].end(), {{f.u0, 0}, {f.u1, 0}, {f.u0, 1}, {f.u1, 1}});
        const std::uint32_t b = 4 * q;
        // Corners run row by row here, not around the quad, hence a different index pattern.
        for (std::uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u})
            indices.push_back(static_cast<std::uint16_t>(b + k));
    }
}

void Mesh3::createSparkGeometry()
{
    positions.insert(
        positions.end(),
        {{-1, 0, 0}, {1, 0, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, -1}, {0, -1, 1}});
    indices.insert(indices.end(), {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7});
}

} // namespace QXE
