/*
 * Builds small meshes, lets buildLod() derive a shorter index list from them and compares
 * lodIndices with the ".lod" file stored beside the geometry. That file is input as well as
 * output: a valid one is taken as it stands, while a missing or broken one leads to a computation
 * whose result is written in its place. A test that wants a certain file found must therefore
 * write it before calling buildLod(). The last tests cover targets that cannot be written or that
 * link to a file elsewhere.
 */
#include "engine/graph/LodSimplifier.h"
#include "engine/graph/Mesh3.h"
#include "engine/math/PointBounds.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/MeshWriter.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using QXE::Mesh3;

namespace
{

// A UV sphere of radius 1.
void tessellateSphere(Mesh3& g, int rings, int segments)
{
    // Rings run from pole to pole inclusive, so there are (rings + 1) * segments vertices, for 16
    // by 24 that is 17 * 24 = 408. Each pole is a whole ring of separate vertices at practically
    // one point.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const double theta = M_PI * r / rings;
            const double phi = 2.0 * M_PI * s / segments;
            g.positions.emplace_back(static_cast<float>(std::sin(theta) * std::cos(phi)),
                                     static_cast<float>(std::cos(theta)),
                                     static_cast<float>(std::sin(theta) * std::sin(phi)));
        }
    // Two triangles per cell make rings * segments * 6 indices, 2304 for 16 by 24. In the first
    // and last ring one triangle of each pair has practically no area, since two of its corners
    // lie at a pole.
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const auto a = static_cast<std::uint16_t>(r * segments + s);
            // The modulo closes the ring: with 24 segments, s = 23 in ring 0 gives a = 23, b = 0,
            // c = 47 and d = 24. The highest index has to fit 16 bits.
            const auto b = static_cast<std::uint16_t>(r * segments + (s + 1) % segments);
            const auto c = static_cast<std::uint16_t>(a + segments);
            const auto d = static_cast<std::uint16_t>(b + segments);
            g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
        }
}

// Decodes a stored list: a 32-bit count n, then n indices of 16 bits, copied in the byte order of
// the machine. The file must be complete, with at least 4 + 2n bytes, so call this after a list
// has been written.
std::vector<std::uint16_t> readLodFile(const std::filesystem::path& path)
{
    const std::string bytes = zutest::readBytes(path);
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    std::vector<std::uint16_t> list(n);
    std::memcpy(list.data(), bytes.data() + 4, 2 * n);
    return list;
}

class Lod : public enginetest::SceneFolder
{
};

} // namespace

TEST_F(Lod, SphereSimplifiesOverItsOwnVertices)
{
    Mesh3 sphere("meshes/sphere.mesh");
    tessellateSphere(sphere, 16, 24);
    sphere.buildLod(files, 100.0f);
    EXPECT_LT(sphere.lodIndices.size(), sphere.indices.size());
    EXPECT_GT(sphere.lodIndices.size(), 0u);
    EXPECT_EQ(sphere.lodIndices.size() % 3, 0u);
    // The short list may use just those vertices that the full list uses, so both can draw from
    // one unchanged vertex array.
    const std::set<std::uint16_t> used(sphere.indices.begin(), sphere.indices.end());
    for (std::uint16_t v : sphere.lodIndices)
        EXPECT_EQ(used.count(v), 1u);
    // Written beside the geometry for the next load.
    EXPECT_EQ(readLodFile(folder / "meshes/sphere.mesh.lod"), sphere.lodIndices);

    // A smaller threshold keeps more.
    Mesh3 careful("meshes/careful.mesh");
    tessellateSphere(careful, 16, 24);
    careful.buildLod(files, 0.01f);
    EXPECT_GT(careful.lodIndices.size(), sphere.lodIndices.size());
}

TEST_F(Lod, BordersAndEdgeCases)
{
    // A single triangle and a flat square: border vertices only, nothing collapses.
    Mesh3 triangle("triangle");
    triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.indices = {0, 1, 2};
    // With so large a threshold the limit cannot be what keeps the triangle; the border rule has
    // to.
    triangle.buildLod(files, 1.0e9f);
    EXPECT_EQ(triangle.lodIndices, triangle.indices);

    Mesh3 square("square");
    square.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The two triangles share the edge 0-2, yet all four corners still lie on the border.
    square.indices = {0, 1, 2, 0, 2, 3};
    square.buildLod(files, 1.0e9f);
    EXPECT_EQ(square.lodIndices, square.indices);

    // Vertices but no indices: an empty list and a file holding only its count.
    Mesh3 points("points");
    points.positions = {{0, 0, 0}, {1, 1, 1}};
    points.buildLod(files, 100.0f);
    EXPECT_TRUE(points.lodIndices.empty());
    EXPECT_EQ(zutest::readBytes(folder / "points.lod"), std::string(4, '\0'));

    // All in one point: nothing to measure, the list stays whole.
    Mesh3 same("same");
    same.positions = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    same.indices = {0, 1, 2};
    same.buildLod(files, 100.0f);
    EXPECT_EQ(same.lodIndices, same.indices);

    // For (0,0,0) and (1,1,1) the center is 0.5 on each axis, and the size is the full extent 1,
    // not half of it.
    const QXE::PointBounds b = QXE::computePointBounds(points.positions);
    EXPECT_EQ(b.center.x, 0.5f);
    EXPECT_EQ(b.size.z, 1.0f);
}

TEST_F(Lod, ExistingFileIsReadAndNothingComputed)
{
    Mesh3 sphere("meshes/ball.mesh");
    tessellateSphere(sphere, 8, 8);
    // Vertices 0 to 7 all lie at the pole of this sphere, so these triangles are none of its
    // faces. Finding them in lodIndices proves that they came from the file.
    const std::vector<std::uint16_t> stored = {3, 4, 5, 0, 1, 2};
    write("meshes/ball.mesh.lod", scenegen::lodBytes(stored));
    sphere.buildLod(files, 1.0e9f);
    EXPECT_EQ(sphere.lodIndices, stored);
    EXPECT_TRUE(os.notes.empty());
}

TEST_F(Lod, BrokenFilesAreComputedAgain)
{
    Mesh3 model("meshes/ball.mesh");
    tessellateSphere(model, 8, 8);
    // No file exists yet, so this call computes the list that serves as the reference for each
    // broken file below.
    model.buildLod(files, 100.0f);
    const std::vector<std::uint16_t> computed = model.lodIndices;
    const std::string valid = scenegen::lodBytes({0, 1, 2, 3, 4, 5});

    std::vector<std::string> broken;
    // A count of 4 bytes and six indices of 2 bytes make 16 bytes, so the cuts of length 0 to 15
    // end inside the count as well as inside the indices.
    for (std::size_t length = 0; length < valid.size(); ++length)
        broken.push_back(valid.substr(0, length));
    broken.push_back(valid + "xy");                     // longer than its count
    broken.push_back(scenegen::lodBytes({0, 1, 2, 3})); // no multiple of 3
    // The sphere has 9 * 8 = 72 vertices, numbered 0 to 71, so 72 is the first index out of range.
    broken.push_back(
        scenegen::lodBytes({0, 1, static_cast<std::uint16_t>(model.positions.size())})); // vertex V
    for (const std::string& bytes : broken)
    {
        SCOPED_TRACE(bytes.size());
        write("meshes/ball.mesh.lod", bytes);
        // A fresh mesh each round starts without a list, so a result of an earlier round cannot
        // pass for this one.
        Mesh3 again("meshes/ball.mesh");
        tessellateSphere(again, 8, 8);
        again.buildLod(files, 100.0f);
        EXPECT_EQ(again.lodIndices, computed);
        // The computed list replaces the broken file.
        EXPECT_EQ(readLodFile(folder / "meshes/ball.mesh.lod"), computed);
    }
}

TEST_F(Lod, ReadOnlyFolderDoesNotStopTheLoad)
{
    scenegen::MeshRecord m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    m.normals = m.tangents = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.texCoords0 = m.texCoords1 = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    m.indices = {0, 1, 2, 1, 3, 2};
    write("locked/rock.mesh", scenegen::meshBytes(m));
    // A folder in the file's place refuses the write even where permissions do not (root).
    std::filesystem::create_directories(folder / "locked/rock.mesh.lod");
    // The owner may still read and enter the folder, so the mesh loads, but no file can be created
    // in it.
    std::filesystem::permissions(folder / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    QXE::Mesh3* g = handler.loadMesh("locked/rock.mesh", nullptr, nullptr);
    // The rights come back before ASSERT_NE, which leaves the test on failure and would otherwise
    // leave the folder locked.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    ASSERT_NE(g, nullptr);
    // Both triangles are there, so the list is kept in memory although storing it failed.
    EXPECT_EQ(g->lodIndices.size(), 6u);
    EXPECT_TRUE(os.noted("locked/rock.mesh.lod could not be written"));
    EXPECT_FALSE(os.noted("not loaded"));
}

// The list computed for a geometry is written beside it under its own name, never through what
// stands there: a link to a file outside the data folder, or a second name of one, is replaced by
// the list and the file outside keeps its bytes.
TEST_F(Lod, ALinkAtTheLevelOfDetailFileNeverWritesOutside)
{
    const std::filesystem::path outside = folder.parent_path() / (folder.filename().string() + ".outside");
    const std::function<void(const std::filesystem::path&)> links[] = {
        [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside, at); },
        [&](const std::filesystem::path& at) { std::filesystem::create_hard_link(outside, at); },
    };
    for (const auto& link : links)
    {
        // The file has to exist before the link is made, since a hard link needs an existing
        // target.
        zutest::writeBytes(outside, "the user's own file");
        std::filesystem::create_directories(folder / "meshes");
        // In the second round the list written by the first stands here, and a link cannot be
        // created over an existing name.
        std::filesystem::remove(folder / "meshes/particle.mesh.lod");
        link(folder / "meshes/particle.mesh.lod");
        Mesh3 particle("meshes/particle.mesh");
        tessellateSphere(particle, 8, 8);
        particle.buildLod(files, 100.0f);
        EXPECT_EQ(zutest::readBytes(outside), "the user's own file");
        // This can fail just for the symbolic link; for the hard link, the unchanged bytes outside
        // are the telling check.
        EXPECT_FALSE(std::filesystem::is_symlink(folder / "meshes/particle.mesh.lod"));
        EXPECT_EQ(readLodFile(folder / "meshes/particle.mesh.lod"), particle.lodIndices);
    }
}
