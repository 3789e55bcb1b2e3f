/*
 * Splits a skinned geometry into pieces that each use no more than a given number of joints.
 * splitByJoints offers each source triangle to the open palettes in order of creation and opens a
 * new one when none takes it. A palette collects its own joint list, renumbered vertices and
 * indices. After the last triangle, paletteGeometry turns the usable palettes into new geometries.
 */
#include "engine/graph/JointPalette.h"

#include "engine/graph/Mesh3.h"
#include "engine/graph/MeshFactory.h"

#include <algorithm>
#include <cstdio>

namespace QXE
{

namespace
{

// Returns joints.size() when the joint is absent; tryAddTriangle relies on that to spot new
// joints.
std::size_t positionOf(const std::vector<std::uint16_t>& joints, std::uint16_t joint)
{
    return static_cast<std::size_t>(std::find(joints.begin(), joints.end(), joint) - joints.begin());
}

// A stream too short for v leaves the zero defaults of SkinVertex, so a geometry without normals
// or tangents can still be split.
SkinVertex skinVertexAt(const Mesh3& g, std::uint16_t v)
{
    SkinVertex s;
    if (v < g.texCoords[0].size())
    {
        s.texCoord0[0] = g.texCoords[0][v].u;
        s.texCoord0[1] = g.texCoords[0][v].v;
    }
    const auto copy3 = [v](float* out, const std::vector<Vector3D>& stream)
    {
        if (v < stream.size())
        {
            out[0] = stream[v].x;
            out[1] = stream[v].y;
            out[2] = stream[v].z;
        }
    };
    copy3(s.position, g.positions);
    copy3(s.normal, g.normals);
    copy3(s.tangent, g.tangents);
    if (v < g.jointWeights.size())
        s.weights = g.jointWeights[v];
    if (v < g.jointIndices.size())
        for (int k = 0; k < 4; ++k)
            s.joints[static_cast<std::size_t>(k)] = g.jointIndices[v][static_cast<std::size_t>(k)];
    return s;
}

std::unique_ptr<Mesh3> paletteGeometry(const Mesh3& source, const JointPalette& palette, std::size_t number,
                                       unsigned limit, MeshFactory& factory, const RunFolder& place)
{
    char suffix[64];
    // Palette 1 of a source named arm with limit 20 gives arm_1_joints_20.
    std::snprintf(suffix, sizeof suffix, "_%zu_joints_%u", number, limit);
    std::unique_ptr<Mesh3> g = factory.create(source.name + suffix);
    // Vertex influences were rewritten to positions in palette.joints, so the nodes must be added
    // in that same order.
    for (std::uint16_t joint : palette.joints)
        g->jointNodes.push_back(source.jointNodes[joint]);
    for (const SkinVertex& v : palette.vertices)
    {
        g->texCoords[0].push_back({v.texCoord0[0], v.texCoord0[1]});
        g->positions.emplace_back(v.position[0], v.position[1], v.position[2]);
        g->normals.emplace_back(v.normal[0], v.normal[1], v.normal[2]);
        g->tangents.emplace_back(v.tangent[0], v.tangent[1], v.tangent[2]);
        g->jointWeights.push_back(v.weights);
        std::array<std::uint8_t, 4> low{};
        for (std::size_t k = 0; k < 4; ++k)
            low[k] = static_cast<std::uint8_t>(v.joints[k] & 0xFF);
        g->jointIndices.push_back(low);
    }
    g->indices = palette.indices;
    g->buildLod(place, 100.0f);
    return g;
}

} // namespace

bool JointPalette::tryAddTriangle(const SkinVertex (&corners)[3], const std::uint16_t (&sources)[3],
                                  unsigned limit)
{
    // New joints are gathered apart first, so a refused triangle leaves the palette unchanged.
    std::vector<std::uint16_t> added;
    for (const SkinVertex& c : corners)
        for (std::size_t k = 0; k < 4; ++k)
        {
            const std::uint16_t joint = c.joints[k];
            if (c.weights[k] > 0.0f && positionOf(joints, joint) == joints.size() &&
                std::find(added.begin(), added.end(), joint) == added.end())
                added.push_back(joint);
        }
    // With 19 joints and a limit of 20, a triangle bringing one new joint fits, while one bringing
    // two would make 21 and is refused.
    if (joints.size() + added.size() > limit)
        return false;
    // The joints go in before the vertices because addVertex looks up their positions in this
    // list.
    joints.insert(joints.end(), added.begin(), added.end());
    for (int i = 0; i < 3; ++i)
        indices.push_back(addVertex(corners[i], sources[i]));
    return true;
}

std::uint16_t JointPalette::addVertex(const SkinVertex& vertex, std::uint16_t source)
{
    // Triangles sharing a source vertex share its palette vertex too, which is stored once.
    const auto found = vertexOfSource.find(source);
    if (found != vertexOfSource.end())
        return found->second;
    // Zero-weight influences keep their source joint number, since their joint may not be in the
    // palette.
    SkinVertex copy = vertex;
    for (std::size_t k = 0; k < 4; ++k)
        if (copy.weights[k] != 0.0f)
            copy.joints[k] = static_cast<std::uint16_t>(positionOf(joints, copy.joints[k]));
    const auto at = static_cast<std::uint16_t>(vertices.size());
    vertices.push_back(copy);
    vertexOfSource.emplace(source, at);
    return at;
}

void Mesh3::splitByJoints(MeshFactory& factory, std::vector<std::unique_ptr<Mesh3>>& out, unsigned limit,
                          const RunFolder& place) const
{
    std::vector<JointPalette> palettes;
    // One or two indices left over at the end are ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const std::uint16_t sources[3] = {indices[t], indices[t + 1], indices[t + 2]};
        const SkinVertex corners[3] = {skinVertexAt(*this, sources[0]), skinVertexAt(*this, sources[1]),
                                       skinVertexAt(*this, sources[2])};
        bool taken = false;
        for (JointPalette& p : palettes)
            if ((taken = p.tryAddTriangle(corners, sources, limit)))
                break;
        if (taken)
            continue;
        // A triangle that alone needs more joints than the limit is dropped.
        palettes.emplace_back();
        // If the triangle is refused even here, the palette stays empty; a later triangle may
        // still fill it, otherwise the loop below skips it.
        palettes.back().tryAddTriangle(corners, sources, limit);
    }
    for (std::size_t i = 0; i < palettes.size(); ++i)
    {
        const JointPalette& p = palettes[i];
        // A palette joint names no node when the source's influences reach past its joints.
        const bool jointsKnown = std::all_of(p.joints.begin(), p.joints.end(),
                                             [this](std::uint16_t j) { return j < jointNodes.size(); });
        if (!p.vertices.empty() && !p.indices.empty() && jointsKnown)
            out.push_back(paletteGeometry(*this, p, i, limit, factory, place));
    }
}

} // namespace QXE
