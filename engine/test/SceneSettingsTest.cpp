/*
 * Checks how a scene XML becomes handler settings: which keys are read, which values are accepted
 * and what happens with missing, broken or refused files. The helpers build XML text, the text is
 * written to the read folder, and readSceneSettings applies it to a handler whose fields are then
 * compared. Settings stay on a handler from one read to the next, so table rows that expect
 * defaults each use a fresh TestHandler. Refused input does not throw but leaves a note, which the
 * tests look up in os.
 */
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// The body is inserted as it is, so a test can also pass raw markup such as an empty or an
// unclosed element.
std::string settingsXml(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<XZB_SCENE_SETTINGS>\n" + body + "</XZB_SCENE_SETTINGS>\n";
}

// The value is not trimmed or escaped, which is how "true " keeps its trailing blank on the way
// into the file.
std::string element(const std::string& key, const std::string& value)
{
    return "  <" + key + ">" + value + "</" + key + ">\n";
}

class SceneSettings : public enginetest::SceneFolder
{
protected:
    // Writes over the same file and reads into the fixture's handler, so a second call within a
    // test adds to what the first one set.
    void read(const std::string& xml)
    {
        write("scene_test.xml", xml);
        handler.readSceneSettings("scene_test.xml");
    }
};

} // namespace

TEST_F(SceneSettings, FloatAndTextKeys)
{
    // Some values are irregular on purpose. "2.5xyz" is read as 2.5 because the number ends at the
    // first letter that does not fit, "0.5 0.5" is one number short, and "unknown_key" must be
    // passed over without disturbing the rest.
    read(settingsXml(element("background_color", "0.25 0.5 1") + element("light_dir", "0 -1 0") +
                     element("fog_density", "0.125") + element("camera_near", "2.5xyz") +
                     element("camera_position", "1 2 3") + element("light_color", "0.5 0.5") +
                     element("animation_multiplier", "1.5") + element("shadow_method", "depth map(depth)") +
                     element("datapath", "scenes/jungle/") + element("primary_mesh_path", "hd/") +
                     element("num_shadows", "-3") + element("unknown_key", "7")));
    EXPECT_EQ(handler.backgroundColor.y, 0.5f);
    EXPECT_EQ(handler.backgroundColor.z, 1.0f);
    EXPECT_EQ(handler.lightDirection.y, -1.0f);
    // One key fills two fields: the current light direction and the base direction both take it.
    EXPECT_EQ(handler.baseLightDirection.y, -1.0f);
    EXPECT_EQ(handler.fogDensity, 0.125f);
    EXPECT_EQ(handler.cameraNear, 2.5f);
    EXPECT_EQ(handler.cameraPosition.z, 3.0f);
    // Fewer than three numbers give zeros.
    EXPECT_EQ(handler.lightColor.x, 0.0f);
    EXPECT_EQ(handler.animationMultiplier, 1.5f);
    EXPECT_EQ(handler.shadowMethod, "depth map(depth)");
    EXPECT_EQ(handler.dataPath, "scenes/jungle/");
    EXPECT_EQ(handler.primaryMeshPath, "hd/");
    // The number of shadows has no range check, so a negative value is stored as it stands, unlike
    // the map sizes tested below.
    EXPECT_EQ(handler.numShadows, -3);
}

TEST_F(SceneSettings, BooleansAreTrueOnlyForTrue)
{
    const char* keys[] = {"torches_enabled", "soft_shadow_enabled", "color_texture_is_srgb", "mblur_enabled",
                          "depth_of_field_enabled"};
    // The comparison is case-sensitive and knows no other words for true, so "TRUE", "1" and "yes"
    // all give false. A blank after "true" does no harm.
    const struct
    {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {"TRUE", false}, {"True", false},
                 {"1", false},   {"yes", false},  {"true ", true}};
    for (const auto& c : cases)
    {
        // With a shared handler, a flag set by the "true" row could still be set when a later row
        // expects false.
        enginetest::TestHandler fresh(files);
        std::string body;
        for (const char* key : keys)
            body += element(key, c.text);
        write("flags.xml", settingsXml(body));
        fresh.readSceneSettings("flags.xml");
        EXPECT_EQ(fresh.torchesEnabled, c.value) << c.text;
        EXPECT_EQ(fresh.softShadowEnabled, c.value) << c.text;
        EXPECT_EQ(fresh.colorTextureIsSrgb, c.value) << c.text;
        EXPECT_EQ(fresh.motionBlurEnabled, c.value) << c.text;
        EXPECT_EQ(fresh.depthOfFieldEnabled, c.value) << c.text;
    }
}

TEST_F(SceneSettings, NumbersWithAcceptanceRules)
{
    // Each row sets one key and expects the other three fields at their defaults of 60, 64, 64 and
    // 0. The field of view must lie above 0 and may reach 179, so 179 is taken while 179.5, 0 and
    // -10 leave 60. A map size must be positive: 0, -1 and "abc" all leave 64.
    const struct
    {
        const char* key;
        const char* text;
        float fov;
        int envMap;
        int shadowMap;
        int playTime;
    } cases[] = {
        {"fps_cam_fov", "179", 179.0f, 64, 64, 0},      {"fps_cam_fov", "179.5", 60.0f, 64, 64, 0},
        {"fps_cam_fov", "0", 60.0f, 64, 64, 0},         {"fps_cam_fov", "-10", 60.0f, 64, 64, 0},
        {"fps_cam_fov", "45.5", 45.5f, 64, 64, 0},      {"envmap_size", "128", 60.0f, 128, 64, 0},
        {"envmap_size", "0", 60.0f, 64, 64, 0},         {"envmap_size", "abc", 60.0f, 64, 64, 0},
        {"shadowmap_size", "2048", 60.0f, 64, 2048, 0}, {"shadowmap_size", "-1", 60.0f, 64, 64, 0},
        {"play_time", "90000", 60.0f, 64, 64, 90000},   {"play_time", "0", 60.0f, 64, 64, 0},
    };
    for (const auto& c : cases)
    {
        enginetest::TestHandler fresh(files);
        write("numbers.xml", settingsXml(element(c.key, c.text)));
        fresh.readSceneSettings("numbers.xml");
        EXPECT_EQ(fresh.fpsCameraFov, c.fov) << c.key << " " << c.text;
        EXPECT_EQ(fresh.envMapSize, c.envMap) << c.key << " " << c.text;
        EXPECT_EQ(fresh.shadowMapSize, c.shadowMap) << c.key << " " << c.text;
        EXPECT_EQ(fresh.playTime, c.playTime) << c.key << " " << c.text;
    }
    // A rejected later value keeps the earlier one; an accepted one replaces it.
    read(settingsXml(element("envmap_size", "256") + element("envmap_size", "0") +
                     element("fog_density", "1") + element("fog_density", "2")));
    EXPECT_EQ(handler.envMapSize, 256);
    EXPECT_EQ(handler.fogDensity, 2.0f);
}

TEST_F(SceneSettings, DocumentOrderDecides)
{
    // Nested inside another element: never reached, so nothing is set.
    read("<root>" + settingsXml(element("fog_density", "3")) + "</root>");
    EXPECT_EQ(handler.fogDensity, 0.0f);

    // After the settings element, top-level elements and their children still apply.
    enginetest::TestHandler later(files);
    // Elements after the settings element count at the top level and one level down, as with the 4
    // inside "group". The 1 within the settings element is the last fog density in the text.
    write("later.xml", "<before><fog_density>9</fog_density></before>" +
                           settingsXml(element("fog_density", "1")) +
                           "<datapath>late/</datapath><group><camera_near>4</camera_near></group>");
    later.readSceneSettings("later.xml");
    EXPECT_EQ(later.fogDensity, 1.0f);
    EXPECT_EQ(later.dataPath, "late/");
    EXPECT_EQ(later.cameraNear, 4.0f);

    // An element without text changes nothing; attributes are ignored.
    enginetest::TestHandler empty(files);
    // The 7 is an attribute and not text, so the near plane keeps its default of 1. The 2 is the
    // text of the inner element and not of "fog_density" itself, so the density stays 0.
    write(
        "empty.xml",
        settingsXml("<datapath/><camera_near value=\"7\"></camera_near><fog_density><b>2</b></fog_density>"));
    empty.readSceneSettings("empty.xml");
    EXPECT_EQ(empty.dataPath, "");
    EXPECT_EQ(empty.cameraNear, 1.0f);
    EXPECT_EQ(empty.fogDensity, 0.0f);
}

// A missing file is no error for the caller: the read returns normally, leaves a note and keeps
// the defaults.
TEST_F(SceneSettings, MissingOrBrokenFilesKeepTheDefaults)
{
    EXPECT_NO_THROW(handler.readSceneSettings("no_such_scene.xml"));
    EXPECT_TRUE(os.noted("scene xml is missing..."));
    EXPECT_EQ(handler.dataPath, "");
    EXPECT_EQ(handler.envMapSize, 64);

    // Malformed: what parsed before the fault is applied.
    read(settingsXml(element("fog_density", "0.5")) + "<unclosed>");
    EXPECT_EQ(handler.fogDensity, 0.5f);
}

// Texts the XML library would read past their end or recurse through until the stack ends set
// nothing and say why.
TEST_F(SceneSettings, TextsTheXmlLibraryMishandlesSetNothing)
{
    // The byte order mark takes 3 bytes and the text up to "1.0" another 18, so the byte added
    // below stands at offset 21, the position named in the note. Each of the three bytes opens a
    // UTF-8 sequence of two, three or four bytes, and the text ends before the rest of it.
    const std::string declaration = "\xEF\xBB\xBF<?xml version=\"1.0";
    for (const char* lead : {"\xC3", "\xE2", "\xF0"})
    {
        enginetest::TestHandler fresh(files);
        write("lead.xml", declaration + lead);
        fresh.readSceneSettings("lead.xml");
        EXPECT_TRUE(
            os.noted("scene xml lead.xml is refused: the XML text is not well-formed UTF-8 at byte 21"));
    }
    for (int levels : {30000, 100000})
    {
        // The elements are opened and never closed, since the depth alone should be enough for a
        // refusal.
        std::string deep;
        for (int i = 0; i < levels; ++i)
            deep += "<g>";
        enginetest::TestHandler fresh(files);
        write("deep.xml", settingsXml(element("fog_density", "0.5") + deep));
        fresh.readSceneSettings("deep.xml");
        // The density stands before the deep part and is still not applied. A text refused for its
        // depth sets nothing at all, unlike a malformed one, which keeps what was read before the
        // fault.
        EXPECT_EQ(fresh.fogDensity, 0.0f) << levels;
        EXPECT_TRUE(
            os.noted("scene xml deep.xml is refused: the XML text nests elements deeper than 256 levels"))
            << levels;
    }
}

// Both a path that climbs out with ".." and an absolute one are refused. The fields stay empty,
// and the notes name the key concerned.
TEST_F(SceneSettings, FoldersLeavingTheReadFolderAreRefused)
{
    read(settingsXml(element("datapath", "../elsewhere/") + element("primary_mesh_path", "/abs/")));
    EXPECT_EQ(handler.dataPath, "");
    EXPECT_EQ(handler.primaryMeshPath, "");
    EXPECT_TRUE(os.noted("datapath"));
    EXPECT_TRUE(os.noted("primary_mesh_path"));
}

TEST_F(SceneSettings, NumbersReadTheSameUnderADecimalComma)
{
    // The locale must be set before the read and stays until the end of the test, when the
    // destructor restores the old one. Under a decimal comma, C functions such as strtod stop at
    // the point, which would turn 0.125 into 0 and 47.5 into 47.
    enginetest::CommaLocale comma;
    read(settingsXml(element("fog_density", "0.125") + element("light_dir", "0.5 -0.25 1.5") +
                     element("fps_cam_fov", "47.5")));
    EXPECT_EQ(handler.fogDensity, 0.125f);
    EXPECT_EQ(handler.lightDirection.x, 0.5f);
    EXPECT_EQ(handler.lightDirection.y, -0.25f);
    EXPECT_EQ(handler.fpsCameraFov, 47.5f);
}
