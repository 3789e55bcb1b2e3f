/*
 * Writes material files with their pictures, tracks and configurations into a scene folder, loads
 * them by name through the handler and checks the resulting fields. The material file names
 * textures, animation tracks and videos, while a ".cfg" file beside it sets type, shaders, defines
 * and numbers. Without a ".cfg" file, a built-in table picks settings from the material's name and
 * the current scene. Files and handler switches have to be in place before the first request for a
 * name, because the handler keeps the material and returns the same one afterwards.
 */
#include "engine/scene/SceneHandler.h"
#include "engine/test/ImageFixtures.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <gtest/gtest.h>
#include <string>

using QXE::Material;

namespace
{

class MaterialFiles : public enginetest::SceneDataFolder
{
protected:
    // An empty text is enough: the file's presence makes the material exist, and the tests of
    // configuration and built-in settings need no more.
    void material(const std::string& name, const std::string& text)
    {
        write("scene/materials/" + name, text);
    }
    // The name is that of the material plus ".cfg". Even a configuration of one line turns the
    // built-in table off for that material.
    void config(const std::string& name, const std::string& text)
    {
        write("scene/materials/" + name + ".cfg", text);
    }
    // The pixels play no part in these tests, so one small RGBA picture serves each name. Material
    // lines give the bare file name, and the texture's own name then holds the whole path from
    // "scene/images_/" on.
    void picture(const std::string& name)
    {
        write("scene/images_/" + name, imagefixtures::png(4, 4, imagefixtures::RGBA));
    }
};

} // namespace

TEST_F(MaterialFiles, ConfigurationKeys)
{
    material("rock", "");
    config("rock",
           "material_type water\n"
           "shader rock.shader\nshader1 rock_one.shader\nshader2 rock_two.shader\n"
           "define \"FOG\"\ndefine1 \"X\"\ndefine2 \"SOFT EDGES\"\n"
           "aniso 4\nhas_emissive 1\n"
           "tessellation_scale 2.5\ntessellation_bias -0.5\n"
           "no_shadow_caster\nshadow_only\nbillboard\ntwo_sided\n"
           "diffuse_intensity 0.75\nspecular_intensity 3\nreflect_intensity 0.25\nspecular_exponent 64\n"
           "fresnel_intensity 6\nfresnel_exponent 10\nfresnel_colorboost 1\ntransparency 0.5\n"
           "is_transparent 1\nis_reflective 0.5\n");
    Material* m = handler.getMaterial("rock");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->materialType, 2);
    EXPECT_EQ(m->shaderNames[0], "rock.shader");
    EXPECT_EQ(m->shaderNames[1], "rock_one.shader");
    EXPECT_EQ(m->shaderNames[2], "rock_two.shader");
    // FOG comes from the define line, stripped of its quotes. The other two follow from
    // has_emissive and billboard: the first of these reaches sets 0 and 1, the second set 0 alone.
    EXPECT_EQ(m->defines[0], (std::set<std::string>{"FOG", "HAS_LOCAL_EMISSIVE", "IS_BILLBOARD"}));
    EXPECT_EQ(m->defines[1], (std::set<std::string>{"X", "HAS_LOCAL_EMISSIVE"}));
    EXPECT_TRUE(m->defines[2].empty()); // the words split at the blank: no closing quote
    // The file says "aniso 4" but 1 is stored, so the key acts as a switch and the number is not
    // kept.
    EXPECT_EQ(m->anisotropy, 1);
    EXPECT_EQ(m->tessellationScale, 2.5f);
    EXPECT_EQ(m->tessellationBias, -0.5f);
    EXPECT_FALSE(m->shadowCaster);
    EXPECT_TRUE(m->shadowOnly);
    EXPECT_TRUE(m->billboard);
    EXPECT_TRUE(m->twoSided);
    EXPECT_EQ(m->diffuseIntensity, 0.75f);
    EXPECT_EQ(m->specularIntensity, 3.0f);
    EXPECT_EQ(m->reflectIntensity, 0.25f);
    EXPECT_EQ(m->specularExponent, 64.0f);
    EXPECT_EQ(m->fresnelIntensity, 6.0f);
    EXPECT_EQ(m->fresnelExponent, 10.0f);
    EXPECT_EQ(m->fresnelColorBoost, 1.0f);
    EXPECT_EQ(m->transparency, 0.5f);
    EXPECT_TRUE(m->transparent);
    // The value 0.5 counts as true, so it has to be read as a fraction; cut to an integer it would
    // be 0.
    EXPECT_TRUE(m->reflective);
    // A configuration file means no built-in settings: no FRESNEL define.
    EXPECT_TRUE(m->engineDefines.empty());
    EXPECT_TRUE(os.noted("Invalid define list"));
}

TEST_F(MaterialFiles, FailingConfigurationLinesAreLoggedAndSkipped)
{
    material("metal", "");
    // Lines that fail in different ways, an unknown type, a define without quotes, an empty one, a
    // key without its number and an unknown key, stand before two valid lines.
    config("metal", "material_type glass\nmaterial_type sky\ndefine0 FOG\ndefine0 \"\"\n"
                    "diffuse_intensity\nbogus 1\ndisp_opacity_mode 2\nspecular_exponent 8\n");
    Material* m = handler.getMaterial("metal");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(os.noted("Unknown material type: sky"));
    EXPECT_TRUE(os.noted("Invalid define list"));
    EXPECT_TRUE(os.noted("metal.cfg in line: diffuse_intensity"));
    EXPECT_TRUE(os.noted("metal.cfg in line: bogus 1\nParse error"));
    // The opacity mode after the type overrides it; the lines after a failure still apply.
    EXPECT_EQ(m->materialType, 16);
    EXPECT_TRUE(m->transparent);
    // Neither the bare FOG nor the empty quotes left an entry; the one define here comes from
    // opacity mode 2.
    EXPECT_EQ(m->defines[0], (std::set<std::string>{"HAS_LOCAL_OPACITY"}));
    EXPECT_EQ(m->specularExponent, 8.0f);

    // A mode can be given as a word or as its number, so the rows come in pairs that must agree:
    // alphatest is 1, displacement_local 3 and displacement_abs 4. Mode 5 adds no define.
    const struct
    {
        const char* mode;
        std::set<std::string> defines;
    } modes[] = {
        {"alphatest", {"HAS_LOCAL_OPACITY", "ALPHA_TEST"}},
        {"1", {"HAS_LOCAL_OPACITY", "ALPHA_TEST"}},
        {"displacement_local", {"USE_TESSELLATION", "HAS_LOCAL_DISPLACEMENT"}},
        {"3", {"USE_TESSELLATION", "HAS_LOCAL_DISPLACEMENT"}},
        {"displacement_abs", {"USE_TESSELLATION", "HAS_ABS_DISPLACEMENT"}},
        {"4", {"USE_TESSELLATION", "HAS_ABS_DISPLACEMENT"}},
        {"5", {}},
    };
    for (const auto& c : modes)
    {
        // Each mode needs its own material name, since a second request for the same name would
        // return the material loaded for the first mode.
        const std::string name = std::string("mode_") + c.mode;
        material(name, "");
        config(name, std::string("disp_opacity_mode ") + c.mode + "\n");
        EXPECT_EQ(handler.getMaterial(name)->defines[0], c.defines) << c.mode;
    }
}

TEST_F(MaterialFiles, BuiltInNameTable)
{
    // A row with type 0, exponent 1, zeros, false and no defines shows the constructor defaults,
    // so the table changed none of these fields. XRAY_box is such a row while xray_box is not, so
    // case matters.
    const struct
    {
        const char* name;
        int scene;
        std::int32_t type;
        float exponent;
        float intensity;
        float reflect;
        bool transparent;
        std::set<std::string> defines;
    } cases[] = {
        {"night_sky", 6, 1, 1, 0, 0, false, {}},
        {"decal_sky", 6, 1, 1, 0, 0, false, {}}, // the first matching row only
        {"torch_fire", 6, 5, 1, 0, 0, true, {"AALIGNED", "DEP_TEXTURING"}},
        {"armor_shield_01", 6, 0, 64, 2.0f, 0.1f, false, {}},
        {"body_armor", 6, 0, 16, 2.5f, 0.5f, false, {}},
        {"robot_Armor_mat_specular2",
         6,
         0,
         256,
         8.0f,
         1.0f,
         false,
         {"STIPPLE", "TRANSITION_EFFECT", "FRESNEL"}},
        {"robot_Armor_plain", 6, 0, 256, 128, 0.7f, false, {"FRESNEL"}},
        {"heli_mat_specular", 6, 0, 256, 8.0f, 1.0f, false, {"FRESNEL"}},
        {"trees_a", 6, 4, 32, 0.8f, 0.1f, false, {"ALPHA_TEST", "REFLECTION", "WIDE_DIFFUSE_CLAMP"}},
        {"shadow_mat", 2, 16, 1024, 4.0f, 0.0f, true, {"TRANSPARENCY"}},
        {"shadow_mat", 1, 0, 1, 0, 0, false, {}},
        {"shadow_mat_glass", 1, 16, 1024, 4.0f, 1.0f, true, {"TRANSPARENCY"}},
        {"car_xray_red_mat", 6, 17, 1, 0, 0.5f, true, {"XRAY"}},
        {"xray_box", 6, 17, 1, 0, 0.4f, true, {"XRAY"}},
        {"XRAY_box", 6, 0, 1, 0, 0, false, {}},
        {"scrap_alphatest", 6, 0, 1, 0, 0, false, {"ALPHA_TEST"}},
        {"walkway", 6, 0, 32, 16, 0.1f, false, {}},
    };
    for (const auto& c : cases)
    {
        // The scene has to be set before the table is applied, because it takes part in the
        // choice: shadow_mat becomes type 16 in scene 2 and keeps its defaults in scene 1.
        handler.sceneId = static_cast<QXE::SceneId>(c.scene);
        // A new material built directly, without files, so each row starts from the defaults and
        // nothing carries over from the row before.
        Material m(c.name);
        handler.applyBuiltInMaterialSettings(&m);
        EXPECT_EQ(m.materialType, c.type) << c.name << " in " << c.scene;
        EXPECT_FLOAT_EQ(m.specularExponent, c.exponent) << c.name;
        EXPECT_FLOAT_EQ(m.specularIntensity, c.intensity) << c.name;
        EXPECT_FLOAT_EQ(m.reflectIntensity, c.reflect) << c.name;
        EXPECT_EQ(m.transparent, c.transparent) << c.name;
        EXPECT_EQ(m.engineDefines, c.defines) << c.name;
    }
    Material decal("road_decal");
    handler.sceneId = QXE::SCENE_31;
    handler.applyBuiltInMaterialSettings(&decal);
    EXPECT_TRUE(decal.auxiliaryFlag);
    handler.sceneId = QXE::SCENE_4;
    Material glass("glass");
    handler.applyBuiltInMaterialSettings(&glass);
    EXPECT_EQ(glass.shaderNames[0], "default_forward.shader");
    // A null material is allowed; the call just has to return.
    handler.applyBuiltInMaterialSettings(nullptr);

    // Through the files: the table applies only without a configuration file.
    handler.sceneId = QXE::SCENE_UNKNOWN;
    material("floor_tiles", "");
    material("floor_marble", "");
    config("floor_marble", "specular_exponent 2\n");
    EXPECT_FLOAT_EQ(handler.getMaterial("floor_tiles")->reflectIntensity, 0.7f);
    // The name starts with "floor" like the one above, yet reflectIntensity keeps its default of 0
    // because a configuration exists.
    EXPECT_FLOAT_EQ(handler.getMaterial("floor_marble")->reflectIntensity, 0.0f);
}

TEST_F(MaterialFiles, FallbacksForMissingFiles)
{
    // Nothing is loaded yet and no missing_mat file exists, so there is nothing to fall back on
    // and the result is null.
    EXPECT_EQ(handler.getMaterial("nothing"), nullptr);
    EXPECT_TRUE(os.noted("!!!error: no materials found - scene/materials/nothing"));

    material("missing_mat", "");
    // There is no file for "lost", so missing_mat is read in its place, but the material carries
    // the name that was asked for.
    Material* stand = handler.getMaterial("lost");
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->name, "lost");
    EXPECT_EQ(handler.materials.size(), 1u);

    // Deleting the file takes away the first fallback, which leaves the second: a material that is
    // already loaded.
    std::remove((folder / "scene/materials/missing_mat").c_str());
    EXPECT_EQ(handler.getMaterial("gone"), stand); // the first material
    // The same name gives the same material, read once.
    EXPECT_EQ(handler.getMaterial("lost"), stand);
    // Still one entry: handing out the first material for "gone" did not file it again under that
    // name.
    EXPECT_EQ(handler.materials.size(), 1u);

    handler.sceneId = QXE::SCENE_4;
    material("plain", "");
    handler.getMaterial("plain");
    EXPECT_TRUE(os.noted("Warning! Can not find config file for material: scene/materials/plain"));
}

TEST_F(MaterialFiles, TextureLinesFlagsAndSharedTextures)
{
    picture("stone.png");
    picture("normal.png");
    picture("mask.png");
    // After the file name come two numbers, two switches and then options. The lines also try a
    // slot named twice, a picture that does not exist and a line that lacks its numbers.
    material("wall", "color stone.png 0.5 2 1 1\n"
                     "texture0 mask.png 0 0 1 1\n"
                     "normal normal.png 1 1 0 1 SRGB aniso\n"
                     "mask mask.png 0 0 1 1 rgb\n"
                     "aux3 absent.png 0 0 1 1\n"
                     "lightmap stone.png\n");
    // This has to be set before the load: the color line has no SRGB option, so the switch is what
    // makes stone.png sRGB.
    handler.colorTextureIsSrgb = true;
    Material* wall = handler.getMaterial("wall");
    ASSERT_NE(wall, nullptr);
    // "color" and "texture0" both mean slot 0, and stone.png, named first, keeps it against
    // mask.png.
    QXE::Texture* stone = wall->textures[0];
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->name, "scene/images_/stone.png");
    EXPECT_EQ(wall->textureParams[0][0], 0.5f);
    EXPECT_EQ(wall->textureParams[0][1], 2.0f);
    EXPECT_TRUE(wall->textureSwitches[0][0]);
    EXPECT_TRUE(stone->srgb);
    // Both switches of this line are 1, which gives code 2; the normal line has 0 and 1 and gets
    // code 1.
    EXPECT_EQ(stone->samplingCodes[0], 2);
    // Slot 3: sRGB and anisotropic by its options, nearest sampling since a switch is 0.
    QXE::Texture* normal = wall->textures[3];
    ASSERT_NE(normal, nullptr);
    EXPECT_TRUE(normal->srgb);
    EXPECT_TRUE(normal->anisotropic);
    EXPECT_EQ(normal->samplingCodes[0], 1);
    EXPECT_FALSE(wall->textureSwitches[3][0]);
    EXPECT_FALSE(wall->textures[2]->srgb);
    // aux3 is slot 8. Its missing picture leaves the slot null and logs a warning, while the rest
    // of the material loads.
    EXPECT_EQ(wall->textures[8], nullptr);
    EXPECT_TRUE(os.noted("Warning!: Can not read texture: scene/images_/absent.png"));
    EXPECT_TRUE(os.noted("wall in line: lightmap stone.png"));
    // One texture for each picture that could be read: stone, normal and mask. The second mention
    // of mask.png adds none, nor does absent.png.
    EXPECT_EQ(handler.textures.size(), 3u);

    // Another material naming the same file shares its texture.
    material("floor", "lightmap stone.png 0 0 1 1\n");
    Material* floor = handler.getMaterial("floor");
    // Both materials hold the same object, so they also share its sRGB flag and sampling codes,
    // whatever slot they use it in.
    EXPECT_EQ(floor->textures[1], stone);
    EXPECT_EQ(handler.textures.size(), 3u);
}

TEST_F(MaterialFiles, WithoutTextureLoadingOnlyArraysLoad)
{
    picture("stone.png");
    // The array line gives the common start "layers"; its pictures carry a number of four digits
    // after it.
    picture("layers_0001.png");
    picture("layers_0002.png");
    material("quiet", "array layers\ncolor stone.png 0 0 1 1\n");
    handler.loadTextures = false;
    Material* m = handler.getMaterial("quiet");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->arrayTexture, nullptr);
    EXPECT_EQ(m->arrayTexture->kind, QXE::Image::ARRAY);
    // stone.png exists, so the empty slot is due to the switch and not to a missing file.
    EXPECT_EQ(m->textures[0], nullptr);
    // The material owns its array texture, which is not listed among the textures the handler
    // shares.
    EXPECT_TRUE(handler.textures.empty());
    EXPECT_FALSE(os.noted("Can not read texture"));
}

TEST_F(MaterialFiles, AnimationsVideosAndNamesOutsideTheFolder)
{
    // The value 0.25 marks the track, so the check below can tell that this very file was read.
    scenegen::TrackSegmentRecord s;
    s.a[0] = 0.25f;
    write("scene/animations/water_u", scenegen::trackBytes(*scenegen::TrackTree::leaf(s)));
    material("water", "u_animation animations/water_u\nv_animation animations/none\ntheora clip.ogv\n"
                      "color ../../secret.png 0 0 1 1\nu_animation /etc/passwd\n");
    Material* m = handler.getMaterial("water");
    ASSERT_NE(m, nullptr);
    // The second u_animation line is refused and leaves the track of the first in place.
    ASSERT_NE(m->uAnimationTrack, nullptr);
    EXPECT_EQ(m->uAnimationTrack->segment->a[0], 0.25f);
    EXPECT_EQ(m->vAnimationTrack, nullptr);
    EXPECT_TRUE(os.noted("water in line: v_animation animations/none"));
    EXPECT_EQ(handler.videoMaterials.count(m), 1u);
    EXPECT_TRUE(os.noted("../../secret.png leaves the scene folder"));
    EXPECT_TRUE(os.noted("/etc/passwd leaves the scene folder"));
    EXPECT_EQ(m->textures[0], nullptr);

    EXPECT_EQ(handler.getMaterial("../outside"), m); // refused: the first material
    EXPECT_TRUE(os.noted("material ../outside leaves the scene folder"));
}

TEST_F(MaterialFiles, NumbersReadTheSameUnderADecimalComma)
{
    // Declared first, so the comma applies to the whole test. A reader that followed the locale
    // would stop at the point: 0.75 would become 0, is_reflective 0.5 would be false and 1.25
    // would become 1.
    enginetest::CommaLocale comma;
    picture("stone.png");
    material("comma", "color stone.png 0.5 1.25 1 1\n");
    config("comma", "diffuse_intensity 0.75\nis_reflective 0.5\n");
    Material* m = handler.getMaterial("comma");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->diffuseIntensity, 0.75f);
    EXPECT_TRUE(m->reflective);
    EXPECT_EQ(m->textureParams[0][1], 1.25f);
}
