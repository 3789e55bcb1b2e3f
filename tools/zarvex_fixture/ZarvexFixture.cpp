// zarvex_fixture <folder>: writes a small, complete set of the path tracer's 25 data files into
// <folder>, for the calculator's tests. A ground, a wall, boxes, cut-out plant cards and a scatter
// of small triangles make the static part (with its KD-tree); two groups of animated meshes
// follow, numbered as the scene bridge numbers them: per group its skinned meshes, then its rigid
// ones, one of them empty. "layout.txt" lists the numbering for the tests:
//   static <count>
//   group
//   skinned <first triangle> <triangle count>
//   rigid <first triangle> <triangle count>
// The dynamic part of the triangle files holds the meshes unposed. Fixed seeds: every run writes
// the same bytes.

#include "tools/zarvex_bake/DataWriter.h"
#include "tools/zarvex_bake/KdTree.h"
#include "tools/zarvex_bake/Procedural.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zarvex;

namespace
{

Vec3 minus(Vec3 a, Vec3 b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 unit(Vec3 a)
{
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return length > 0 ? Vec3{a[0] / length, a[1] / length, a[2] / length} : Vec3{0, 1, 0};
}

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A flat triangle: the face normal and the first edge as tangent at every corner.
void addTriangle(TriangleSoup& soup, Vec3 a, Vec3 b, Vec3 c, std::array<float, 2> ua, std::array<float, 2> ub,
                 std::array<float, 2> uc, uint32_t material)
{
    soup.triangles.push_back({a, b, c});
    const Vec3 normal = unit(cross(minus(b, a), minus(c, a)));
    const Vec3 tangent = unit(minus(b, a));
    for (const auto& uv : {ua, ub, uc})
    {
        soup.normals.push_back(normal);
        soup.tangents.push_back(tangent);
        soup.uvs.push_back(uv);
    }
    soup.materials.push_back(material);
}

// Corners counter-clockwise seen from the front; texture coordinates 0..repeat across.
void addQuad(TriangleSoup& soup, Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t material, float repeat = 1.0f)
{
    addTriangle(soup, a, b, c, {0, repeat}, {repeat, repeat}, {repeat, 0}, material);
    addTriangle(soup, a, c, d, {0, repeat}, {repeat, 0}, {0, 0}, material);
}

void addBox(TriangleSoup& soup, Vec3 lo, Vec3 hi, uint32_t material)
{
    auto p = [&](int i) { return Vec3{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]}; };
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : faces)
        addQuad(soup, p(f[0]), p(f[1]), p(f[2]), p(f[3]), material);
}

TriangleSoup staticScene()
{
    TriangleSoup soup;
    addQuad(soup, {-12, 0, 12}, {12, 0, 12}, {12, 0, -12}, {-12, 0, -12}, groundMaterial, 4.0f);
    addQuad(soup, {-12, 0, -12}, {12, 0, -12}, {12, 8, -12}, {-12, 8, -12}, brickWall, 3.0f);
    const uint32_t boxMaterials[3] = {stoneFloor, wood, metal};
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z)
        {
            const float cx = -6.0f + 6.0f * x, cz = -8.0f + 5.0f * z;
            addBox(soup, {cx - 1.0f, 0, cz - 1.0f}, {cx + 1.0f, 1.0f + float(x + z), cz + 1.0f},
                   boxMaterials[(x + z) % 3]);
        }
    // Plant cards in front of the boxes: the mask cuts holes the rays pass through.
    for (int i = 0; i < 4; ++i)
    {
        const float x0 = -7.0f + 3.5f * i, z = 1.5f + 0.5f * i;
        addQuad(soup, {x0, 0, z}, {x0 + 3.0f, 0, z}, {x0 + 3.0f, 4.0f, z}, {x0, 4.0f, z}, foliage);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> where(-10.0f, 10.0f), height(0.5f, 6.0f), size(-0.5f, 0.5f);
    for (int i = 0; i < 400; ++i)
    {
        const Vec3 c{where(random), height(random), where(random)};
        Vec3 corners[3];
        for (Vec3& v : corners)
            v = {c[0] + size(random), c[1] + size(random), c[2] + size(random)};
        addTriangle(soup, corners[0], corners[1], corners[2], {0, 0}, {1, 0}, {0, 1}, plaster);
    }
    return soup;
}

struct DynamicMesh
{
    bool skinned;
    TriangleSoup soup;
};

// Two groups: a skinned column and a rigid box with an empty rigid mesh; then a rigid panel.
std::vector<std::vector<DynamicMesh>> dynamicGroups()
{
    DynamicMesh column{true, {}}, box{false, {}}, empty{false, {}}, panel{false, {}};
    addBox(column.soup, {-0.5f, 0, -0.5f}, {0.5f, 3.0f, 0.5f}, metal);
    addBox(box.soup, {-0.75f, -0.75f, -0.75f}, {0.75f, 0.75f, 0.75f}, wood);
    addQuad(panel.soup, {-1.5f, -1.0f, 0}, {1.5f, -1.0f, 0}, {1.5f, 1.0f, 0}, {-1.5f, 1.0f, 0}, brickWall);
    return {{column, box, empty}, {panel}};
}

void writeFolder(const std::string& folder)
{
    DataFolderContents contents;
    contents.triangles = staticScene();
    contents.staticCount = contents.triangles.size();
    contents.kdOptions.leafSize = 4;
    std::string layout = "static " + std::to_string(contents.staticCount) + "\n";
    for (const auto& group : dynamicGroups())
    {
        layout += "group\n";
        // The bridge's order: the group's skinned meshes, then its rigid ones.
        for (bool skinned : {true, false})
            for (const DynamicMesh& mesh : group)
                if (mesh.skinned == skinned)
                {
                    layout += std::string(skinned ? "skinned " : "rigid ") +
                              std::to_string(contents.triangles.size()) + " " +
                              std::to_string(mesh.soup.size()) + "\n";
                    // Unposed: the world-space part starts as the object-space source.
                    contents.triangles.append(mesh.soup);
                    contents.dynamicSource.append(mesh.soup);
                }
    }
    writeDataFolder(folder, contents);
    // Last: the build takes the layout file as the mark of a complete folder.
    std::ofstream out(folder + "/layout.txt", std::ios::trunc);
    out << layout;
    if (!out.flush())
        throw std::runtime_error("Cannot write " + folder + "/layout.txt");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zarvex_fixture <folder>\n");
        return 2;
    }
    try
    {
        writeFolder(argv[1]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zarvex_fixture: %s\n", error.what());
        return 1;
    }
    return 0;
}
