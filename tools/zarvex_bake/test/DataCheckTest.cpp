/*
 * Runs checkDataFolder on small data folders that the tests write themselves. writeDataFolder
 * makes a complete set that agrees with the counts it returns, with a real tree over a generated
 * scene. One test expects no faults from such a set; the other damages one file per case and looks
 * for the text of the matching fault. Each case writes the whole set anew, so no damage carries
 * over to the next.
 */
#include "tools/zarvex_bake/DataCheck.h"

#include "tools/zarvex_bake/KdTree.h"
#include "tools/zarvex_bake/RtData.h"
#include "tools/zarvex_bake/test/Scenes.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace zarvex;

namespace
{

// T has to be trivially copyable, since its memory is written as it stands. The temporary stream
// closes at the end of the statement, so the file is complete before another helper opens it.
template <typename T> void writeRecords(const std::string& path, const std::vector<T>& v)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}

// These triangles are not in the tree; they lengthen the per-triangle files behind the static
// ones.
constexpr int dynamicTriangles = 2;

// A whole data folder over a small static scene: the tree's files from the builder, the other
// files filled to the sizes the counts ask.
DataCounts writeDataFolder(const std::string& folder, const std::vector<Triangle>& scene)
{
    // A scene of 300 triangles gives a total of 302, and so 906 corners.
    const size_t total = scene.size() + dynamicTriangles;
    std::vector<Float4> points, flat(3 * total, Float4{0, 1, 0, 0});
    std::vector<RtTriangle> tris;
    for (const Triangle& t : scene)
    {
        for (const Vec3* v : {&t.a, &t.b, &t.c})
            points.push_back({(*v)[0], (*v)[1], (*v)[2], 1});
        // A triangle is stored as its first corner and the two edges leaving it: corners at x = 1,
        // 3 and 4 give 1, 2 and 3.
        tris.push_back({{t.a[0], t.a[1], t.a[2], 1},
                        {t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2], 0},
                        {t.c[0] - t.a[0], t.c[1] - t.a[1], t.c[2] - t.a[2], 0}});
    }
    // Growing the lists here appends the dynamic triangles after the static ones, the order the
    // counts assume.
    points.resize(3 * total, Float4{0, 0, 0, 1});
    tris.resize(total);
    const std::string base = folder + "/";
    writeRecords(base + "tris.dat", tris);
    writeRecords(base + "points.dat", points);
    writeRecords(base + "normals.dat", flat);
    writeRecords(base + "tangents.dat", flat);
    writeRecords(base + "uvs.dat", std::vector<float>(2 * 3 * total));
    std::vector<uint32_t> ids(total);
    for (size_t i = 0; i < total; ++i)
        ids[i] = uint32_t(i % 2);
    writeRecords(base + "matIds.dat", ids);
    std::vector<RtMaterial> materials(2);
    // The region starts at 512 and is 512 wide, so it ends at 1024; its height of 4 fills the four
    // rows the texture maps get below.
    materials[1].region[0] = 512;
    materials[1].region[2] = 512;
    materials[1].region[3] = 4;
    writeRecords(base + "materials.dat", materials);
    for (const char* name : {"textureDiffuseMap.dat", "textureMaskMap.dat", "textureNormalMap.dat"})
        writeRecords(base + name, std::vector<uint32_t>(atlasWidth * 4));
    for (const char* name : {"skybox_x_pos.dat", "skybox_x_neg.dat", "skybox_y_pos.dat", "skybox_y_neg.dat",
                             "skybox_z_pos.dat", "skybox_z_neg.dat"})
        writeRecords(base + name, std::vector<uint32_t>(skySize * skySize));
    for (const char* name : {"dynamicVerts.dat", "dynamicNorms.dat", "dynamicTangs.dat"})
        writeRecords(base + name, std::vector<Float4>(3 * dynamicTriangles));
    writeKdFiles(folder, buildKdTree(scene));
    return {int64_t(scene.size()), dynamicTriangles};
}

// The file has to hold at least that many bytes, as the subtraction is unsigned and would wrap
// round to a huge size.
void truncateBy(const std::string& path, int bytes)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
}

// Opening for input as well as output keeps the rest of the file, which output alone would empty.
// The index counts records of T, not bytes, so T has to match the file's record: index 7 of
// int32_t is byte 28.
template <typename T> void patch(const std::string& path, size_t index, const T& value)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(index * sizeof(T)));
    f.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string joined(const std::vector<std::string>& faults)
{
    std::string all;
    for (const auto& f : faults)
        all += f + "\n";
    return all;
}

} // namespace

TEST(DataCheck, SoundFolderPasses)
{
    const std::string folder = zutest::scratchFolder().string();
    const DataCounts counts = writeDataFolder(folder, testScene(1500));
    const auto faults = checkDataFolder(folder, counts, {2000, 3});
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(DataCheck, DamagedCopiesFailNamingTheirFile)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& base)> damage;
        const char* expected;
    };
    // Ropes lie six to a node, so index 7 belongs to node 1 and index 1 is face 1 of node 0. The
    // value 0 written there is a valid node number, so the range test passes it and the neighbour
    // test has to find it.
    const Case cases[] = {
        {"truncated triangle file", [](const std::string& b) { truncateBy(b + "tris.dat", 20); },
         "tris.dat: holds"},
        {"missing sky face", [](const std::string& b) { std::filesystem::remove(b + "skybox_z_neg.dat"); },
         "skybox_z_neg.dat: missing"},
        {"tree box of 64 bytes",
         [](const std::string& b)
         { std::ofstream(b + "kdaabb.dat", std::ios::app) << std::string(32, '\0'); },
         "kdaabb.dat: holds 64 bytes, not 32"},
        {"one triangle too few", [](const std::string& b) { truncateBy(b + "matIds.dat", 4); },
         "matIds.dat: holds"},
        {"rope out of range", [](const std::string& b) { patch<int32_t>(b + "kdnoderope.dat", 7, 1 << 30); },
         "kdnoderope.dat: node 1 has a rope out of range"},
        {"rope to the wrong node", [](const std::string& b) { patch<int32_t>(b + "kdnoderope.dat", 1, 0); },
         "kdnoderope.dat: node 0 face 1 does not lead to its neighbour"},
        {"leaf list losing a triangle",
         [](const std::string& b)
         {
             const KdTree tree = readKdFiles(b);
             // Looks for the first leaf with more than one triangle: in a leaf's word the low two
             // bits mark the kind and the rest hold the count.
             for (size_t i = 0; i < tree.nodes.size(); ++i)
                 if (isKdLeaf(tree.nodes[i]) && (tree.nodes[i].word >> 2) > 1)
                 {
                     // Cuts the count to 1, so a leaf of 5, word (5 << 2) | kdLeaf, no longer
                     // lists its other four triangles.
                     patch<RtKdNode>(b + "kdnodepool.dat", i, {(1u << 2) | kdLeaf, 0.0f});
                     return;
                 }
         },
         "misses triangle"},
        {"material past the list", [](const std::string& b) { patch<uint32_t>(b + "matIds.dat", 5, 2); },
         "matIds.dat: triangle 5 names material 2 of 2"},
        {"texture region past the atlas",
         [](const std::string& b)
         {
             // 1000 + 100 reaches 1100, past the atlas width, while the height of 1 still fits.
             RtMaterial m{};
             m.region[0] = 1000;
             m.region[2] = 100;
             m.region[3] = 1;
             patch<RtMaterial>(b + "materials.dat", 0, m);
         },
         "materials.dat: material 0 has its texture region outside the atlases"},
    };
    const auto scene = testScene(300);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = zutest::scratchFolder().string();
        const DataCounts counts = writeDataFolder(folder, scene);
        c.damage(folder + "/");
        // One damage may raise several faults, so the expected text is searched for in all of them
        // joined.
        const std::string faults = joined(checkDataFolder(folder, counts, {200, 5}));
        EXPECT_NE(faults.find(c.expected), std::string::npos) << faults;
    }
}
