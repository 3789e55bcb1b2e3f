/*
 * Writes small scene folders to disk, loads them with Process_Load and checks what the handler
 * holds afterwards, from the scene id and the built-in materials to the textures, the glow meshes
 * and the chosen camera. The tests start from emptyScene and then add, replace or remove single
 * files before loading. Where one test loads several times it makes a new TestHandler on the same
 * files, so that nothing from an earlier load is counted again. The later tests go on to
 * evaluateCamera and animate, which work on the loaded state.
 */
#include "engine/files/IOException.h"
#include "engine/graph/Actor.h"
#include "engine/graph/Mesh.h"
#include "engine/graph/Track.h"
#include "engine/materials/Material.h"
#include "engine/scene/SceneHandler.h"
#include "engine/test/ImageFixtures.h"
#include "engine/test/SceneFolderFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

class SceneLoads : public enginetest::SceneFolderFixture
{
protected:
    // The smallest scene that loads: its active camera track, an empty actor list and, for
    // torches in scene 0, an empty light list.
    void emptyScene(const std::string& xmlName, const std::string& extraSettings = "")
    {
        // The extra settings go into the scene XML, while file() writes below "scene/", which is
        // where the tests later find and remove these files.
        settings(xmlName, extraSettings);
        activeCamera();
        file("actors.txt", "");
        file("lights.txt", "");
    }
    std::vector<std::string> materialNames() const
    {
        std::vector<std::string> names;
        for (const auto& m : handler.materials)
            names.push_back(m->name);
        return names;
    }
};

} // namespace

// The scene id comes from a marker inside the file name, and the table fixes both what counts as a
// marker and which one wins when a name holds two.
TEST(EngineSceneId, MarkersInTheirOrder)
{
    // A marker runs from its underscore to its dot and is case-sensitive. "dravok.xml" has no
    // underscore and "X_DRAVOK.xml" has the wrong case, so both give none. In "a_31_3.xml" the
    // "_31" is not followed by a dot, so "_3." decides and gives 2. With two whole markers their
    // position in the name does not matter: "x_dravok._tamaru.xml" gives 0, but "x_3.x_dravok.xml"
    // gives 1.
    const struct
    {
        const char* name;
        std::int32_t id;
    } cases[] = {
        {"scene_tamaru.xml", 0}, {"scene_dravok.xml", 1},
        {"hall_3.xml", 2},       {"hall_31.xml", 3},
        {"scene_4.xml", 4},      {"clouds_vdb.xml", 5},
        {"scene.xml", -1},       {"dravok.xml", -1},
        {"a_31_3.xml", 2},       {"x_dravok._tamaru.xml", 0},
        {"x_vdb.x_4.xml", 4},    {"x_3.x_dravok.xml", 1},
        {"x_dravok_3.xml", 2},   {"X_DRAVOK.xml", -1},
        {"path/scene_4.xml", 4}, {"_3.", 2},
    };
    for (const auto& c : cases)
    {
        const std::optional<QXE::SceneId> id = QXE::sceneIdOf(c.name);
        // An empty optional is turned into -1 so that names without a marker fit in the same
        // table.
        EXPECT_EQ(id ? *id : -1, c.id) << c.name;
    }
}

// A name without a marker is no load error: the load still returns 0, leaves a note and keeps the
// handler's id at unknownScene.
TEST_F(SceneLoads, UnknownNameKeepsTheId)
{
    emptyScene("plain.xml");
    EXPECT_EQ(handler.Process_Load(1024, "plain.xml"), 0);
    EXPECT_TRUE(os.noted("Process_Load: invalid scene!"));
    EXPECT_EQ(handler.sceneId, QXE::SceneHandler::unknownScene);
}

TEST_F(SceneLoads, JointPaletteByHintAndScene)
{
    // The hint and the scene decide together. For dravok the step lies between 229 and 230, from
    // 16 joints to 32, while tamaru gets 32 even with a hint of 10.
    const struct
    {
        const char* xml;
        unsigned hint;
        std::int32_t palette;
    } cases[] = {
        {"a_dravok.xml", 229, 16}, {"a_dravok.xml", 230, 32}, {"a_tamaru.xml", 10, 32}, {"a_4.xml", 0, 16}};
    for (const auto& c : cases)
    {
        // A new handler for each row keeps the palette size of the row before from passing the
        // check.
        enginetest::TestHandler h(files);
        emptyScene(c.xml);
        ASSERT_EQ(h.Process_Load(c.hint, c.xml), 0) << c.xml;
        EXPECT_EQ(h.jointPaletteSize, c.palette) << c.xml << " " << c.hint;
    }
}

// Materials and geometries are compared as whole ordered lists, so a change in creation order
// fails here as much as a missing or an extra entry.
TEST_F(SceneLoads, BuiltInsPerScene)
{
    const std::string projective = "<shadow_method>simple projective</shadow_method>";
    // Rows differ by scene and by settings. "glow" and "torch" are in the row that enables
    // torches. "mblur" is in the first dravok row, which does not mention it, and goes away with
    // "no", since only "true" reads as true. The a_3 row writes its shadow method with a capital S
    // and gets no shadow caster, whereas a_31 with "depth map(color)" gets one. The halls and
    // scene 4 have no shadow receiver.
    const struct
    {
        const char* xml;
        std::string settings;
        std::vector<std::string> materials;
        std::vector<std::string> geometries;
    } cases[] = {
        {"a_tamaru.xml",
         projective + "<torches_enabled>true</torches_enabled>",
         {"glow", "shadow_caster_projective", "torch", "shadow_receiver_projective", "planar_reflection"},
         {}},
        {"a_dravok.xml",
         "<shadow_method>depth map(depth)</shadow_method>",
         {"shadow_caster_depth_depth", "mblur", "shadow_receiver_depth_depth", "planar_reflection", "smoke",
          "steam"},
         {"particle"}},
        {"a_dravok.xml",
         projective + "<mblur_enabled>no</mblur_enabled>",
         {"shadow_caster_projective", "shadow_receiver_projective", "planar_reflection", "smoke", "steam"},
         {"particle"}},
        {"a_3.xml",
         "<shadow_method>Simple projective</shadow_method>",
         {"lens_flare", "env_map_gen", "instanced_fire", "instanced_smoke", "instanced_spark"},
         {"lens_flare", "spark_geom", "billboard"}},
        {"a_31.xml",
         "<shadow_method>depth map(color)</shadow_method>",
         {"shadow_caster_depth_color", "lens_flare", "env_map_gen", "instanced_fire", "instanced_smoke",
          "instanced_spark"},
         {"lens_flare", "spark_geom", "billboard"}},
        {"a_4.xml", projective, {"shadow_caster_projective"}, {}},
    };
    for (const auto& c : cases)
    {
        enginetest::TestHandler h(files);
        emptyScene(c.xml, c.settings);
        ASSERT_EQ(h.Process_Load(1024, c.xml), 0) << c.xml;
        std::vector<std::string> names;
        for (const auto& m : h.materials)
            names.push_back(m->name);
        EXPECT_EQ(names, c.materials) << c.xml << c.settings;
        std::vector<std::string> geometries;
        for (const auto& g : h.meshGeometries)
            geometries.push_back(g->name);
        EXPECT_EQ(geometries, c.geometries) << c.xml;
        // Ids 2 and 3 come from the "_3." and "_31." names. Their lens flare and spark pointers
        // must be set, and must stay null in the other scenes, just as the particle geometry
        // belongs to scene 1 alone.
        const bool hall = h.sceneId == 2 || h.sceneId == 3;
        EXPECT_EQ(h.lensFlareMesh != nullptr, hall) << c.xml;
        EXPECT_EQ(h.sparkGeometry != nullptr, hall) << c.xml;
        EXPECT_EQ(h.particleGeometry != nullptr, h.sceneId == 1) << c.xml;
        if (hall)
        {
            // Pointers are compared, so the mesh has to use the handler's own material and not
            // another one of the same name.
            EXPECT_EQ(h.lensFlareMesh->material, h.lensFlareMaterial);
        }
    }
}

// A picture that fails to load leaves a null slot in its material but adds no entry to the
// handler's texture list.
TEST_F(SceneLoads, DravokPicturesJoinTheTexturesWhenTheyLoad)
{
    // Torches are switched on so that the glow material and its five texture slots exist.
    emptyScene("a_dravok.xml", "<torches_enabled>true</torches_enabled>");
    for (const char* picture : {"glow.png", "steam_sprite.png", "smoke_mask.png", "smoke_normal.png"})
        write(picture, imagefixtures::png(2, 2, imagefixtures::RGBA));
    handler.setTextureCompression("ETC1");
    {
        // The load without the world picture has to run first, because the picture written
        // afterwards stays in the folder.
        enginetest::TestHandler missingWorld(files);
        missingWorld.setTextureCompression("ETC1");
        ASSERT_EQ(missingWorld.Process_Load(1024, "a_dravok.xml"), 0);
        // Five glow slots, three of the smoke (no world picture), one of the steam.
        EXPECT_EQ(missingWorld.textures.size(), 9u);
        EXPECT_EQ(missingWorld.smokeMaterial->textures[1], nullptr);
    }
    // The world picture is looked up below the scene's data path in a folder named after the
    // compression, unlike the four pictures above, which lie directly in the read folder. It
    // raises the count from 9 to 10.
    write("scene/images_ETC1/world.png", imagefixtures::png(2, 2, imagefixtures::RGBA));
    ASSERT_EQ(handler.Process_Load(1024, "a_dravok.xml"), 0);
    EXPECT_EQ(handler.textures.size(), 10u);
    for (const auto& t : handler.textures)
        EXPECT_NE(t, nullptr);
    EXPECT_NE(handler.smokeMaterial->textures[1], nullptr);
    // The glow slots come first in the list, so slot 4 of the material, its fifth, is entry 4 of
    // the handler's textures. The list owns the texture and the material only points to it.
    EXPECT_EQ(handler.glowMaterial->textures[4], handler.textures[4].get());
}

// Progress is reported through an optional pointer. Without one the load works the same but leaves
// no progress notes.
TEST_F(SceneLoads, ProgressMarks)
{
    emptyScene("a_4.xml");
    EXPECT_EQ(handler.Process_Load(1024, "a_4.xml"), 0);
    EXPECT_FALSE(os.noted("PROGRESS")) << "no progress without a pointer";

    // Starting at 0, the three marks of the load raise the value to 0.1, 0.2 and 0.3, with one
    // note for each.
    float progress = 0.0f;
    enginetest::TestHandler counted(files);
    counted.progress = &progress;
    os.notes.clear();
    ASSERT_EQ(counted.Process_Load(1024, "a_4.xml"), 0);
    EXPECT_FLOAT_EQ(progress, 0.3f);
    EXPECT_TRUE(os.noted("PROGRESS: 0.10"));
    EXPECT_TRUE(os.noted("PROGRESS: 0.20"));
    EXPECT_TRUE(os.noted("PROGRESS: 0.30"));

    // A value already past the marks must not move backwards. Starting at 0.5, the three marks
    // leave it alone, and each of them still notes the current value, which gives "PROGRESS: 0.50"
    // three times.
    float ahead = 0.5f;
    enginetest::TestHandler later(files);
    later.progress = &ahead;
    os.notes.clear();
    ASSERT_EQ(later.Process_Load(1024, "a_4.xml"), 0);
    EXPECT_EQ(ahead, 0.5f);
    EXPECT_EQ(std::count(os.notes.begin(), os.notes.end(), "PROGRESS: 0.50"), 3);
}

// A load can end early in three ways: a stop request and a missing camera come back as return
// codes, while missing files are thrown as exceptions.
TEST_F(SceneLoads, StopsAndExceptionsLeaveTheLoad)
{
    emptyScene("a_4.xml");
    os.stopWhen = [] { return true; };
    EXPECT_EQ(handler.Process_Load(1024, "a_4.xml"), QXE::SceneHandler::stopCode);
    // The same os object serves the loads below, which would stop as well if the condition stayed
    // set.
    os.stopWhen = nullptr;

    std::filesystem::remove(folder / "scene/actors.txt");
    enginetest::TestHandler noActors(files);
    EXPECT_THROW(noActors.Process_Load(1024, "a_4.xml"), QXE::FileNotExistsException);

    // The actor list is still missing at this point. That the load returns the camera code and
    // does not throw again shows that the camera is checked before the actors are read.
    std::filesystem::remove(folder / "scene/animations/xCam_control_active_index_track");
    enginetest::TestHandler noCamera(files);
    EXPECT_EQ(noCamera.Process_Load(1024, "a_4.xml"), QXE::SceneHandler::missingCameraCode);

    // Scene 0 links xRoom1 and xRoom2 through xPortal1, which this folder lacks.
    emptyScene("a_tamaru.xml");
    // The call to emptyScene has put back the actor list and the camera track removed above. With
    // the mesh and the material in place the rooms can be loaded, and the load gets as far as the
    // portals.
    triangle("tri.mesh");
    file("materials/missing_mat", "");
    file("rooms.txt", "a xRoom1 tri.mesh m\nb xRoom2 tri.mesh m\n");
    enginetest::TestHandler noPortal(files);
    // The exception is caught by hand because its message is compared too. Without a throw,
    // ADD_FAILURE reports the case.
    try
    {
        noPortal.Process_Load(1024, "a_tamaru.xml");
        ADD_FAILURE() << "the missing portal is not noticed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Missing portals.txt");
    }
}

TEST_F(SceneLoads, GlowMeshesAndFirstPose)
{
    emptyScene("a_dravok.xml",
               "<torches_enabled>true</torches_enabled><camera_position>1 2 3</camera_position>");
    // Two lights that differ in the "glow" line: lamp has one and should get a glow mesh, plain
    // has none and should get nothing.
    file("lights/lamp", "color 1 0.5 0.25\nglow 1\n");
    file("lights/plain", "color 1 1 1\n");
    // The root's sixteen numbers are its matrix with the translation in the last row. The 5 is the
    // thirteenth number, so it ends up in m[12]. Both lights are children of that root.
    file("actors.txt", "xActor_lamps _ _\nroot xActor_lamps _ 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1\n"
                       "lit root light lamp\nunlit root light plain\n");
    ASSERT_EQ(handler.Process_Load(1024, "a_dravok.xml"), 0);
    ASSERT_EQ(handler.actors.size(), 1u);
    const QXE::Actor& lamps = *handler.actors[0];
    ASSERT_EQ(lamps.meshes.size(), 1u) << "one glowing light, one glow mesh";
    const auto* glow = static_cast<const QXE::Mesh*>(lamps.meshes[0]);
    EXPECT_EQ(glow->name, "glow_mesh");
    EXPECT_EQ(glow->parent->name, "lit");
    EXPECT_EQ(glow->material, handler.glowMaterial);
    EXPECT_EQ(glow->materials[1], handler.glowMaterial);
    EXPECT_EQ(glow->geometry, glow->fullGeometry);
    EXPECT_EQ(glow->geometry->name, "glow");
    // The lamp's second colour number is 0.5 and the mesh holds 0.25, so the light's colour does
    // not arrive unchanged.
    EXPECT_EQ(glow->color.y, 0.25f);
    ASSERT_NE(glow->randomScaleTrack, nullptr);
    // Posed at 0: the root's place reaches the glow mesh, whose scale track keeps 1.
    EXPECT_EQ(glow->worldMatrix.m[12], 5.0f);
    EXPECT_EQ(glow->worldMatrix.m[0], 1.0f);
    // emptyBoxExtent marks a box that nothing was added to, so any other value shows that the load
    // has computed the actor's bounds.
    EXPECT_NE(lamps.bounds.minimum.x, QXE::emptyBoxExtent);
    // The position is 1 2 3, so the target is 1 + 1 = 2 in x and keeps 3 in z.
    EXPECT_EQ(handler.cameraTarget.x, 2.0f) << "the free camera looks one unit along x";
    EXPECT_EQ(handler.cameraTarget.z, 3.0f);
}

TEST_F(SceneLoads, CameraChoiceAndFallbacks)
{
    emptyScene("a_dravok.xml");
    // The active camera is stored as a float and cut down to an integer, so 3.9 means camera 3 and
    // not 4. Camera 3 gets position, field of view and orientation but no focus track, while
    // camera 0 gets position and focus.
    track("xCam_control_active_index_track", 3.9f);
    track("cam0_position_track", 1, 0, 0);
    track("cam0_focus_position_track", 7, 8, 9);
    track("cam3_position_track", 3, 0, 0);
    track("cam3Shape_fov_track", 30);
    // A quarter turn about y, stored x, y, z, w.
    track("cam3_orientation_track", 0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    ASSERT_EQ(handler.Process_Load(1024, "a_dravok.xml"), 0);

    QXE::Matrix4x4 pose;
    float fov = 0.0f;
    QXE::Vector3D focus;
    handler.evaluateCamera(0, pose, fov, focus);
    // The position sits in the last row of the pose matrix.
    EXPECT_EQ(pose(3, 0), 3.0f) << "3.9 picks camera 3";
    EXPECT_EQ(fov, 30.0f);
    EXPECT_EQ(focus.z, 9.0f) << "camera 0's focus stands in";
    // The camera's axes are the rows: turned a quarter about y.
    EXPECT_NEAR(std::fabs(pose(2, 0)), 1.0f, 1e-6f);
    // A turn about y leaves the y axis where it was, so this entry stays 1.
    EXPECT_NEAR(pose(1, 1), 1.0f, 1e-6f);

    // Only the scene id changes here. The track still holds 30, so the expected 47.333 shows that
    // scene tamaru takes its field of view from elsewhere.
    handler.sceneId = QXE::SCENE_TAMARU;
    QXE::Matrix4x4 tamaru;
    handler.evaluateCamera(0, tamaru, fov, focus);
    EXPECT_EQ(fov, 47.333f);

    // An index past the cameras, or of a camera without position: camera 0, with no fov track
    // 45 degrees and without orientation the identity. So are indices no integer holds.
    for (float index : {40.0f, 5.0f, -2.0f, 3e9f, -3e9f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()})
    {
        // Each index needs its own handler, since the track is read when the folder is loaded.
        enginetest::TestHandler other(files);
        track("xCam_control_active_index_track", index);
        // loadSceneFolder is called directly, without the settings file and the name lookup of
        // Process_Load, so the data path and the scene id have to be set by hand.
        other.dataPath = "scene/";
        ASSERT_EQ(other.loadSceneFolder(), 0);
        other.sceneId = QXE::SCENE_DRAVOK;
        QXE::Matrix4x4 p;
        other.evaluateCamera(1000, p, fov, focus);
        // Camera 0 stands at x = 1, and fov still holds 47.333 or an earlier 45 on entry, so the
        // first round shows that the default is really written.
        EXPECT_EQ(p(3, 0), 1.0f) << index;
        EXPECT_EQ(fov, 45.0f) << index;
        EXPECT_EQ(p(0, 0), 1.0f) << index;
        EXPECT_EQ(p(2, 2), 1.0f) << index;
    }
}

// The animation multiplier comes from the scene file: a time it cannot scale stops the frame
// with an error instead of posing the scene at a wrapped time.
TEST_F(SceneLoads, AnimateRefusesATimeTheMultiplierCannotScale)
{
    emptyScene("a_dravok.xml");
    ASSERT_EQ(handler.Process_Load(1024, "a_dravok.xml"), 0);
    // With a multiplier of 0.5 the time becomes 1000, which is accepted. With -1 it would be -2000
    // and with 1e30 about 2e33, and both must throw, as must NaN.
    handler.animationTime = 2000;
    handler.animationMultiplier = 0.5f;
    EXPECT_NO_THROW(handler.animate());
    for (float multiplier : {-1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()})
    {
        handler.animationMultiplier = multiplier;
        EXPECT_THROW(handler.animate(), std::range_error) << multiplier;
    }
}

// The shader track's value comes from a track file: a state no integer holds selects neither
// material, as every state but 0 and 1 does.
TEST_F(SceneLoads, ShaderStatesPastTheIntegersSelectNeitherMaterial)
{
    emptyScene("a_dravok.xml");
    ASSERT_EQ(handler.Process_Load(1024, "a_dravok.xml"), 0);
    // The actor is put together by hand, because the test needs a shader track whose value it can
    // change between frames.
    QXE::Material base("base");
    QXE::Material alternate("alternate");
    auto actor = std::make_unique<QXE::Actor>("shaded");
    actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
    auto* mesh = new QXE::Mesh("mesh", actor->root.get(), actor.get());
    mesh->setMaterials(&base, &alternate);
    actor->shaderTrack = std::make_unique<QXE::TrackNode>();
    actor->shaderTrack->segment = std::make_unique<QXE::TrackSegment>();
    // The track is a single leaf, so the same segment is used at any time. Writing through this
    // reference sets the value that the next animate() reads.
    float& value = actor->shaderTrack->segment->a[0];
    // Moving the unique_ptr into the handler leaves the actor where it is in memory, so this
    // reference, value and mesh all stay valid afterwards.
    QXE::Actor& shaded = *actor;
    handler.actors.push_back(std::move(actor));

    // The state is 1 minus the track's value: 1 gives state 0 and the base material, 0 gives state
    // 1 and the alternate one. Rows with state -1 keep the material of the row before, so their
    // order matters: 1e10 follows a base row and still shows base, while NaN and -3e9 follow the
    // alternate row.
    const struct
    {
        float value;
        int state;
        const QXE::Material* material;
    } cases[] = {
        {1.0f, 0, &base},        {1e10f, -1, &base},
        {0.0f, 1, &alternate},   {std::numeric_limits<float>::quiet_NaN(), -1, &alternate},
        {-3e9f, -1, &alternate},
    };
    for (const auto& c : cases)
    {
        value = c.value;
        handler.animate();
        EXPECT_EQ(shaded.shaderState, c.state) << c.value;
        EXPECT_EQ(mesh->material, c.material) << c.value;
    }
}
