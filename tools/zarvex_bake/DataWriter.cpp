/*
 * Unrolls triangle soups into flat record files and writes them beside generated materials,
 * atlases and sky faces. The KD-tree comes last and is built from the leading static triangles
 * alone. Because those are a prefix of the full soup, a triangle index stored in the tree's files
 * is also that triangle's index in the triangle and material streams.
 */
#include "tools/zarvex_bake/DataWriter.h"

#include "tools/zarvex_bake/RecordFiles.h"
#include "tools/zarvex_bake/RtData.h"

#include <array>
#include <filesystem>
#include <vector>

namespace zarvex
{
namespace
{

Float4 withW(const Vec3& v, float w)
{
    return {v[0], v[1], v[2], w};
}

Float4 edge(const Vec3& from, const Vec3& to)
{
    return {to[0] - from[0], to[1] - from[1], to[2] - from[2], 0.0f};
}

// The per-corner and per-triangle files of a soup.
struct Streams
{
    // Corners are not shared between triangles: triangle t owns entries 3t to 3t + 2 of each
    // per-corner stream, so t = 2 fills 6, 7 and 8. The soup must hold three normals, tangents and
    // uvs and one material for each triangle.
    explicit Streams(const TriangleSoup& soup)
    {
        for (size_t t = 0; t < soup.size(); ++t)
        {
            const Triangle& tri = soup.triangles[t];
            // One corner plus the two edges leaving it, the same terms intersect derives before
            // its test.
            tris.push_back({withW(tri.a, 1.0f), edge(tri.a, tri.b), edge(tri.a, tri.c)});
            for (const Vec3* v : {&tri.a, &tri.b, &tri.c})
                points.push_back(withW(*v, 1.0f));
            for (size_t k = 3 * t; k < 3 * t + 3; ++k)
            {
                normals.push_back(withW(soup.normals[k], 0.0f));
                // w: the tangent frame's handedness.
                tangents.push_back(withW(soup.tangents[k], 1.0f));
                uvs.push_back(soup.uvs[k]);
            }
            matIds.push_back(soup.materials[t]);
        }
    }

    std::vector<RtTriangle> tris;
    std::vector<Float4> points, normals, tangents;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint32_t> matIds;
};

} // namespace

void writeDataFolder(const std::string& folder, const DataFolderContents& contents)
{
    std::filesystem::create_directories(folder);
    const std::string base = folder + "/";
    {
        // The enclosing braces free these streams before the full soup is unrolled, which lowers
        // peak memory.
        const Streams dynamic(contents.dynamicSource);
        writeRecords(base + "dynamicVerts.dat", dynamic.points);
        writeRecords(base + "dynamicNorms.dat", dynamic.normals);
        writeRecords(base + "dynamicTangs.dat", dynamic.tangents);
    }
    {
        const Streams all(contents.triangles);
        writeRecords(base + "tris.dat", all.tris);
        writeRecords(base + "points.dat", all.points);
        writeRecords(base + "normals.dat", all.normals);
        writeRecords(base + "tangents.dat", all.tangents);
        writeRecords(base + "uvs.dat", all.uvs);
        writeRecords(base + "matIds.dat", all.matIds);
    }
    const MaterialSet materials = makeMaterials();
    writeRecords(base + "materials.dat", materials.materials);
    writeRecords(base + "textureDiffuseMap.dat", materials.diffuse);
    writeRecords(base + "textureMaskMap.dat", materials.mask);
    writeRecords(base + "textureNormalMap.dat", materials.normal);
    const auto sky = makeSkyFaces();
    const char* faces[6] = {"skybox_x_pos.dat", "skybox_x_neg.dat", "skybox_y_pos.dat",
                            "skybox_y_neg.dat", "skybox_z_pos.dat", "skybox_z_neg.dat"};
    for (size_t f = 0; f < 6; ++f)
        writeRecords(base + faces[f], sky[f]);
    // Copies the static prefix; staticCount must not exceed the number of triangles.
    const std::vector<Triangle> statics(contents.triangles.triangles.begin(),
                                        contents.triangles.triangles.begin() +
                                            std::ptrdiff_t(contents.staticCount));
    writeKdFiles(folder, buildKdTree(statics, contents.kdOptions));
}

} // namespace zarvex
