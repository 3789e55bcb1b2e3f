/*
 * Writes short light descriptions into a scene folder, loads them through the scene handler and
 * compares the fields of the resulting Light. The fixture's read() writes the text first and then
 * loads it with the actor and its root node as parent, so SetUp() has to have built the root. The
 * cases cover the keys, the defaults left by absent or unusable lines, the radius that follows
 * from the intensity, and input that is missing, refused or cut off.
 */
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <cmath>
#include <gtest/gtest.h>

using QXE::Light;

namespace
{

class LightFiles : public enginetest::SceneDataFolder
{
protected:
    // The light of a file holding the text, filed with an actor under its root.
    Light* read(const std::string& name, const std::string& text)
    {
        write("scene/lights/" + name, text);
        return handler.loadLightFile(name, actor.root.get(), &actor);
    }
    void SetUp() override
    {
        // gtest runs just the most derived SetUp(), so the base part has to be called from here.
        SceneDataFolder::SetUp();
        actor.root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, &actor);
    }

    QXE::Actor actor{"xActor_lamps"};
};

} // namespace

TEST_F(LightFiles, KeysSetTheLight)
{
    const float value[4] = {0.25f, 0, 0, 0};
    // The track has to be on disk before the light is read, because the intensity_track line names
    // it.
    write("scene/animations/pulse", scenegen::trackBytes(*scenegen::constantTrack(value)));
    Light* l = read("lamp", "color 0.5 0.25 2\ntype spot\nintensity 2\nintensity_track pulse\nfov 35.5\n"
                            "cast_shadow 1\nglow 3\nlens_flare 1\nflicker 1\nunknown 7\n");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->parent, actor.root.get());
    EXPECT_EQ(actor.lights, std::vector<QXE::Node*>{l});
    EXPECT_EQ(l->lightName, "lamp");
    EXPECT_EQ(l->color[0], 0.5f);
    EXPECT_EQ(l->color[1], 0.25f);
    EXPECT_EQ(l->color[2], 2.0f);
    EXPECT_EQ(l->lightKind, Light::SPOT);
    EXPECT_EQ(l->intensity, 2.0f);
    // No line sets a radius; it follows from the load, and intensity 2 gives sqrt(48), about 6.93
    // here.
    EXPECT_FLOAT_EQ(l->radius, std::sqrt(48.0f));
    EXPECT_NE(l->intensityTrack, nullptr);
    EXPECT_EQ(l->fov, 35.5f);
    EXPECT_TRUE(l->castShadow);
    // The file says "glow 3", so a value other than 1 switches the flag on too.
    EXPECT_TRUE(l->glow);
    EXPECT_TRUE(l->lensFlare);
    EXPECT_TRUE(l->flicker);
    EXPECT_FALSE(l->coneMesh);
}

TEST_F(LightFiles, EdgeValues)
{
    const struct
    {
        std::string text;
        float color[3];
        std::int32_t kind;
    } cases[] = {
        {"color 0.5 0.5\n", {0.5f, 0.5f, 0.0f}, Light::OMNI},          // a missing number is 0
        {"color 1 1 1\ncolor 0.2\n", {0.2f, 0.0f, 0.0f}, Light::OMNI}, // numbers start at 0 per line
        {"type Spot\n", {1, 1, 1}, Light::OMNI},                       // case matters
        {"type parallel\ntype omni\ntype parallel\n", {1, 1, 1}, Light::PARALLEL}, // file order
        {"", {1, 1, 1}, Light::OMNI},                                              // constructor defaults
        {"\n\n   \ntype spot", {1, 1, 1}, Light::SPOT},                            // last line without LF
        {"type " + std::string(600, 'x') + "\n", {1, 1, 1}, Light::OMNI},          // long word cut
    };
    // The counter gives each case its own file, case0 to case6, so no case can pick up the text or
    // light of another.
    int n = 0;
    for (const auto& c : cases)
    {
        Light* l = read("case" + std::to_string(n++), c.text);
        ASSERT_NE(l, nullptr) << c.text;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l->color[i], c.color[i]) << c.text;
        EXPECT_EQ(l->lightKind, c.kind) << c.text;
        EXPECT_EQ(l->fov, 180.0f);
    }
}

TEST_F(LightFiles, IntensityFallsBackToAnInteger)
{
    Light* l = read("dim", "intensity 0\n");
    ASSERT_NE(l, nullptr);
    // An explicit 0 counts as a value: it gives radius 0, which differs from the -1 left without
    // the line.
    EXPECT_EQ(l->intensity, 0.0f);
    EXPECT_EQ(l->radius, 0.0f);
    EXPECT_EQ(read("none", "fov 10\n")->radius, -1.0f) << "no intensity line: the radius stays unset";
}

TEST_F(LightFiles, ConeByFileName)
{
    EXPECT_TRUE(read("spot_pCone3", "")->coneMesh);
    Light* renamed = read("lamp2", "");
    renamed->name = "pCone_node";
    EXPECT_FALSE(renamed->coneMesh) << "the node name plays no part";
}

TEST_F(LightFiles, MissingOrEscapingFileGivesNone)
{
    EXPECT_EQ(handler.loadLightFile("absent", nullptr, nullptr), nullptr);
    EXPECT_EQ(handler.loadLightFile("../outside", nullptr, nullptr), nullptr);
    EXPECT_TRUE(os.noted("light ../outside leaves the scene folder"));
    EXPECT_TRUE(actor.lights.empty());
}

TEST_F(LightFiles, TrackMissingOrLeavingTheFolderLeavesNone)
{
    // The light itself still loads and just its track stays null, which is why the result is
    // dereferenced directly.
    EXPECT_EQ(read("a", "intensity_track gone\n")->intensityTrack, nullptr);
    EXPECT_EQ(read("b", "intensity_track ../../etc/passwd\n")->intensityTrack, nullptr);
}

// The line reader stops at a 0xFF byte; reading stops there instead of looping forever.
TEST_F(LightFiles, StrayByteEndsTheFile)
{
    Light* l = read("broken", std::string("type spot\n\xff") + "type parallel\nglow 1\n");
    ASSERT_NE(l, nullptr);
    // Both lines behind the byte would change these fields, to PARALLEL and to true, so the old
    // values show that neither was applied.
    EXPECT_EQ(l->lightKind, Light::SPOT);
    EXPECT_FALSE(l->glow);
}
