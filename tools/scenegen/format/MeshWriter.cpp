/*
 * Serialises a mesh, or a bare index list, into a byte string. Two counts lead, then come the
 * indices and the vertex streams, and a flag tells the reader whether second texture coordinates
 * or joint influences end the record.
 */
#include "tools/scenegen/format/MeshWriter.h"

#include "tools/scenegen/format/Bytes.h"

namespace scenegen
{

std::string meshBytes(const MeshRecord& mesh)
{
    std::string out;
    // This count stands for every per-vertex stream, as none of the others writes its own, so all
    // of them must be as long as positions.
    put(out, static_cast<std::uint32_t>(mesh.positions.size()));
    put(out, static_cast<std::uint32_t>(mesh.indices.size()));
    for (std::uint16_t i : mesh.indices)
        put(out, i);
    for (const auto* stream : {&mesh.positions, &mesh.normals, &mesh.tangents})
        for (const auto& v : *stream)
            for (float f : v)
                put(out, f);
    for (const auto& t : mesh.texCoords0)
        for (float f : t)
            put(out, f);
    put(out, static_cast<std::uint32_t>(mesh.skinned ? 1 : 0));
    if (!mesh.skinned)
    {
        for (const auto& t : mesh.texCoords1)
            for (float f : t)
                put(out, f);
        return out;
    }
    for (const std::vector<Influence>& vertex : mesh.influences)
    {
        put(out, static_cast<std::uint32_t>(vertex.size()));
        for (const Influence& i : vertex)
        {
            // The name's length goes first because its characters follow without a terminator.
            put(out, static_cast<std::uint32_t>(i.joint.size()));
            out += i.joint;
            put(out, i.weight);
        }
    }
    return out;
}

std::string lodBytes(const std::vector<std::uint16_t>& indices)
{
    std::string out;
    put(out, static_cast<std::uint32_t>(indices.size()));
    for (std::uint16_t i : indices)
        put(out, i);
    return out;
}

} // namespace scenegen
