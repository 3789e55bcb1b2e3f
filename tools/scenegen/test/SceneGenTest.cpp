/*
 * Runs the generator as a separate program and compares the folders it writes, with each other,
 * with the committed bundle and with the scene description built in this process. The comparisons
 * work on maps from relative path to bytes, so a missing or extra file shows as well as a changed
 * one.
 */
#include "tools/scenegen/format/DravokScene.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{

// Its exit status; -1 when it did not exit.
int run(const std::string& arguments)
{
    return zutest::runCommand(std::string(SCENEGEN_PROGRAM) + " " + arguments).exitCode;
}

// Keys are relative to the folder, so the same tree written in two places gives equal maps.
std::map<std::string, std::string> contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = zutest::readBytes(entry.path());
    return files;
}

} // namespace

TEST(SceneGenerator, WritesTheSameBytesEveryRun)
{
    const std::filesystem::path folder = zutest::scratchFolder();
    ASSERT_EQ(run((folder / "first").string()), 0);
    ASSERT_EQ(run((folder / "second").string()), 0);
    const auto first = contents(folder / "first");
    EXPECT_EQ(contents(folder / "second"), first);
    EXPECT_EQ(
        contents(std::filesystem::path(CORVANE_BUNDLE_DIR) / "data/cvx/media/desktop/qxe_benchmarkdata/data"),
        first)
        << "the bundle holds what the generator writes";

    // Its description's files as they are, the pictures, and the level of detail of every
    // geometry a load builds.
    const scenegen::DravokScene scene;
    for (const auto& [name, bytes] : scene.files())
    {
        // An assertion, since at() below would throw for a name that is not there.
        ASSERT_EQ(first.count(name), 1u) << name;
        EXPECT_EQ(first.at(name), bytes) << name;
    }
    // The description holds raw pixels and the folder PNG files, so only their presence is
    // compared here.
    for (const scenegen::Picture& p : scene.pictures())
        EXPECT_EQ(first.count(p.path), 1u) << p.path;
    for (const char* lod :
         {"glow.lod", "particle.lod", "dravok/meshes/figure.mesh.lod", "dravok/meshes/floor.mesh.lod"})
        EXPECT_EQ(first.count(lod), 1u) << lod;
}

TEST(SceneGenerator, RefusesAWrongCall)
{
    // The program takes exactly one argument; none and two both end in its usage message.
    EXPECT_NE(run(""), 0);
    EXPECT_NE(run("one two"), 0);
}
