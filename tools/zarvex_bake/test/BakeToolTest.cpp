/*
 * Runs the baking program as a command and judges it by its exit code, its combined output and the
 * files it writes. The bundle's data folder is the reference: checks run on it or on folders of
 * links to it, and fresh runs read the scene in its "data" folder and are compared with its files.
 * New files go to scratch folders, and a file is damaged only after its link has become a copy, so
 * the bundle's bytes stay as the build left them.
 */
#include "tools/zarvex_bake/RtData.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The program zarvex_bake on the data set the build baked into the bundle.
namespace
{

namespace fs = std::filesystem;
using zutest::shellQuoted;

// Links in the scratch folders point here, and a relative link target is resolved from the link's
// own folder, so CORVANE_BUNDLE_DIR has to be an absolute path.
const fs::path bundleData = fs::path(CORVANE_BUNDLE_DIR) / "data/cvx/media/desktop/qxe_benchmarkdata";

// Serves both the linked copies and the byte comparison: a data file left out here would be absent
// from the copies and would go uncompared between two runs.
const char* const dataFiles[] = {
    "dynamicVerts.dat",     "dynamicNorms.dat",  "dynamicTangs.dat",      "tris.dat",
    "points.dat",           "normals.dat",       "tangents.dat",          "uvs.dat",
    "matIds.dat",           "materials.dat",     "textureDiffuseMap.dat", "textureMaskMap.dat",
    "textureNormalMap.dat", "skybox_x_pos.dat",  "skybox_x_neg.dat",      "skybox_y_pos.dat",
    "skybox_y_neg.dat",     "skybox_z_pos.dat",  "skybox_z_neg.dat",      "kdaabb.dat",
    "kdnodepool.dat",       "kdtriregistry.dat", "kdnodetriid.dat",       "kdnodeAABBpp.dat",
    "kdnoderope.dat"};

// The program with its standard output and error together.
zutest::CommandRun runTool(const std::string& arguments)
{
    return zutest::runCommand(std::string(ZARVEX_BAKE) + " " + arguments);
}

// FNV-1a over the file's bytes.
std::uint64_t fileHash(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;
    std::array<char, 1 << 16> buffer;
    // A short last block makes read fail, but gcount still holds its bytes: a file of 70000 bytes
    // takes 65536, then 4464, and ends on a read of 0.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
    {
        // The cast keeps a byte above 127 from being sign-extended where char is signed. The
        // product wraps modulo 2^64, as the hash needs.
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ std::uint8_t(buffer[size_t(i)])) * 1099511628211ull;
    }
    return hash;
}

// T has to be trivially copyable, as its bytes are filled in directly. A trailing partial record
// is dropped: 50 bytes of 16-byte records give 3.
template <typename T> std::vector<T> readRecords(const fs::path& path)
{
    const std::string bytes = zutest::readBytes(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::copy(bytes.data(), bytes.data() + v.size() * sizeof(T), reinterpret_cast<char*>(v.data()));
    return v;
}

// The "v" lines of an OBJ file (a million of them: read with strtof rather than a stream per line).
std::vector<zarvex::Float4> objVertices(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<zarvex::Float4> vertices;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("v ", 0) == 0)
        {
            // Starts after "v "; each strtof leaves end behind the number it read, which is where
            // the next one begins.
            const char* at = line.c_str() + 2;
            char* end = nullptr;
            zarvex::Float4 v{0, 0, 0, 1};
            for (float* coordinate : {&v.x, &v.y, &v.z})
            {
                *coordinate = std::strtof(at, &end);
                at = end;
            }
            vertices.push_back(v);
        }
    return vertices;
}

// A copy of the bundle's data folder made of links, but for the file the damage replaces.
fs::path linkedCopy(const fs::path& folder)
{
    // The folder must not hold these names yet, as creating a link over an existing file throws.
    for (const char* name : dataFiles)
        fs::create_symlink(bundleData / name, folder / name);
    // Without --scene the check loads its scene from the folder's own "data", so that is linked
    // too.
    fs::create_directory_symlink(bundleData / "data", folder / "data");
    return folder;
}

// Has to run before a linked file is written or resized, since both follow the link into the
// bundle. The target is read first because removing the link loses it.
void replaceWithCopy(const fs::path& file)
{
    const fs::path target = fs::read_symlink(file);
    fs::remove(file);
    fs::copy_file(target, file);
}

TEST(BakeTool, BundlePassesItsCheckWithTenThousandRays)
{
    const zutest::CommandRun run = runTool("--check " + shellQuoted(bundleData) + " --rays 10000");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("10000 rays checked"), std::string::npos) << run.output;
}

TEST(BakeTool, DamagedCopiesFailNamingTheFault)
{
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& folder)> damage;
        const char* expected;
    };
    const Case cases[] = {
        {"truncated triangle file",
         [](const fs::path& f)
         {
             replaceWithCopy(f / "tris.dat");
             fs::resize_file(f / "tris.dat", fs::file_size(f / "tris.dat") - 20);
         },
         "tris.dat: holds"},
        {"rope out of range",
         [](const fs::path& f)
         {
             replaceWithCopy(f / "kdnoderope.dat");
             std::fstream out(f / "kdnoderope.dat", std::ios::in | std::ios::out | std::ios::binary);
             const std::int32_t far = 1 << 30;
             // With six ropes of 4 bytes to a node, rope 7 starts at byte 28 and is the second
             // rope of node 1, the node the message names.
             out.seekp(7 * 4);
             out.write(reinterpret_cast<const char*>(&far), 4);
         },
         "kdnoderope.dat: node 1 has a rope out of range"},
        {"missing sky face", [](const fs::path& f) { fs::remove(f / "skybox_y_neg.dat"); },
         "skybox_y_neg.dat: missing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path folder = linkedCopy(zutest::scratchFolder());
        // The sky face case needs no copy first: removing a symlink leaves its target alone.
        c.damage(folder);
        const zutest::CommandRun run = runTool("--check " + shellQuoted(folder) + " --rays 100");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("fails its check"), std::string::npos) << run.output;
    }
}

TEST(BakeTool, WrongArgumentsShowTheUsage)
{
    // The first two parse but lack --scene, the third lacks a value and the last names no known
    // option. "many" is refused before the scene is loaded, so the folder x need not exist.
    for (const char* arguments : {"", "--out x", "--scene", "--check x --rays many", "--bogus x"})
    {
        const zutest::CommandRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.output.find("usage: zarvex_bake"), std::string::npos) << arguments;
    }
    // A well-formed command whose scene does not load ends in an exception, which main turns into
    // 1, not the 2 of wrong usage.
    const zutest::CommandRun missing =
        runTool("--scene /nonexistent/scene --out " + shellQuoted(zutest::scratchFolder()));
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("zarvex_bake: "), std::string::npos) << missing.output;
}

// The build's run made the bundle's files; a second run must write the same bytes.
TEST(BakeTool, TwoRunsWriteTheSameBytes)
{
    const fs::path folder = zutest::scratchFolder();
    const zutest::CommandRun run =
        runTool("--scene " + shellQuoted(bundleData / "data") + " --out " + shellQuoted(folder));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* name : dataFiles)
    {
        // fileHash gives a file it cannot open the same value as an empty one, so existence is
        // settled first.
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(fileHash(folder / name), fileHash(bundleData / name)) << name;
    }
}

// At time 0 the OBJ holds the corners of "points.dat"; later only the animated ones move.
TEST(BakeTool, ObjHoldsThePosedTriangles)
{
    const fs::path folder = zutest::scratchFolder();
    const std::string scene = " --scene " + shellQuoted(bundleData / "data");
    ASSERT_EQ(runTool(scene + " --obj " + shellQuoted(folder / "start.obj") + " --time 0").exitCode, 0);
    ASSERT_EQ(runTool(scene + " --obj " + shellQuoted(folder / "later.obj") + " --time 20000").exitCode, 0);

    const auto points = readRecords<zarvex::Float4>(bundleData / "points.dat");
    const auto start = objVertices(folder / "start.obj");
    const auto later = objVertices(folder / "later.obj");
    ASSERT_EQ(start.size(), points.size());
    ASSERT_EQ(later.size(), points.size());
    // The animated corners come last, at 16 bytes each in "dynamicVerts.dat": with 100 corners and
    // a file of 96 bytes, 6 are dynamic and the first is number 94.
    const size_t firstDynamicCorner = points.size() - fs::file_size(bundleData / "dynamicVerts.dat") / 16;
    size_t moved = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Relative above 1 and absolute below it: a coordinate of 250 may be off by 0.00025, one
        // of 0.1 by 0.000001.
        const auto tolerance = [](float v) { return 1e-6f * std::max(1.0f, std::abs(v)); };
        ASSERT_NEAR(start[i].x, points[i].x, tolerance(points[i].x)) << "corner " << i;
        ASSERT_NEAR(start[i].y, points[i].y, tolerance(points[i].y)) << "corner " << i;
        ASSERT_NEAR(start[i].z, points[i].z, tolerance(points[i].z)) << "corner " << i;
        // Exact comparison holds for static corners because both files print the same unposed
        // values.
        const bool same = start[i].x == later[i].x && start[i].y == later[i].y && start[i].z == later[i].z;
        if (i < firstDynamicCorner)
            ASSERT_TRUE(same) << "static corner " << i;
        else if (!same)
            ++moved;
    }
    // Asks only that some corner moved, since an animated triangle may rest between the two times.
    EXPECT_GT(moved, 0u);
    const std::string text = zutest::readBytes(folder / "later.obj");
    EXPECT_NE(text.find("# camera "), std::string::npos);
    EXPECT_NE(text.find("\nf 1 2 3\n"), std::string::npos);
}

} // namespace
