/*
 * Runs loadSceneFolder on small scene folders written to disk and checks what the loader leaves in
 * the handler: actors, rooms, portals, cameras, environment maps and torches. A test writes its
 * lists, meshes and tracks first, sets handler fields such as sceneId next, and loads last,
 * because the loader reads what is there at that moment. The outcome shows in three places: the
 * returned code or exception, the handler's containers, and the notes collected in os. Tests that
 * expect a full load write the active camera track and an actors.txt, even an empty one, since
 * lacking either ends the load early.
 */
#include "engine/files/IOException.h"
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneFolderFixture.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

// Sixteen numbers in the order of a matrix's m array; the lists take matrices as plain text in
// this form.
const std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";

// A matrix line that only moves: x, y and z land in m[12], m[13] and m[14], so at(0, 0, 5) is read
// back as m[14] == 5.
std::string at(float x, float y, float z)
{
    return "1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(z) + " 1";
}

class SceneFolders : public enginetest::SceneFolderFixture
{
protected:
    // The base goes first, because file() writes into the data folder that it sets up.
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        // Empty files are enough for a material to be found by name. missing_mat has to exist too:
        // a material without a file of its own, such as "rust" in RoomLines, reads it.
        file("materials/missing_mat", "");
        file("materials/stone", "");
    }
    // Two actors, three rooms lines of two rooms and a sky, a portal of three vertices.
    void smallScene()
    {
        activeCamera();
        triangle("tri.mesh");
        // A line is name, parent and kind, then the local matrix and the inverse bind matrix. A
        // node names the actor or an earlier node as its parent, so parents stand before their
        // children.
        file("actors.txt", "xActor_one _ _\nroot_one xActor_one _ " + identity + " " + identity +
                               "\nthing root_one mesh tri.mesh stone " + identity + " " + identity +
                               "\nxActor_two _ _\nroot_two xActor_two _ " + identity + " " + identity + "\n");
        // The rooms lie at z = -5 and z = 5, on either side of the portal's plane z = 0. The sky
        // line names no room and so adds none to the count.
        file("rooms.txt", "floor_a xRoom_A tri.mesh stone " + at(0, 0, -5) +
                              "\nfloor_b xRoom_B tri.mesh stone " + at(0, 0, 5) +
                              "\nsky xSky tri.mesh stone " + identity + "\n");
        // Lines with the same second word add their points to one portal, so these three give a
        // single portal with three vertices.
        file("portals.txt", "p xPortalAB -1 0 0\np xPortalAB 1 0 0\np xPortalAB 1 1 0\n");
    }
    // Looks an actor up by exact name and gives null when it was never made or was dropped. The
    // handler keeps ownership.
    QXE::Actor* actor(const std::string& name) const
    {
        for (const auto& a : handler.actors)
            if (a->name == name)
                return a.get();
        return nullptr;
    }
};

} // namespace

TEST_F(SceneFolders, MissingActiveCameraTrackGivesThree)
{
    // The whole scene is written and just one file taken away again, so the empty containers below
    // come from the missing track and not from missing lists.
    smallScene();
    std::filesystem::remove(folder / "scene/animations/xCam_control_active_index_track");
    EXPECT_EQ(handler.loadSceneFolder(), QXE::SceneHandler::missingCameraCode);
    EXPECT_TRUE(handler.actors.empty());
    EXPECT_TRUE(handler.rooms.empty());
    EXPECT_TRUE(handler.portals.empty());
    // Counted rather than merely looked for: the note must appear exactly once.
    EXPECT_EQ(std::count(os.notes.begin(), os.notes.end(),
                         "Missing file: animations/xCam_control_active_index_track"),
              1);
}

// The number in a track's file name is the index into the camera arrays, and the kind of track
// decides which array. The tracks of one camera are independent: camera 0 gets its position here
// while its orientation and field of view stay null.
TEST_F(SceneFolders, CameraTracksByIndex)
{
    activeCamera();
    file("actors.txt", "");
    track("cam0_position_track", 1, 2, 3);
    track("cam31_orientation_track", 0, 0, 0, 1);
    track("cam5Shape_fov_track", 50);
    track("cam7_focus_position_track", 1, 1, 1);
    // An index one above the highest one checked below; the load must still succeed with this file
    // in the folder.
    track("cam32_position_track", 1, 1, 1);
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    EXPECT_NE(handler.activeCameraTrack, nullptr);
    EXPECT_NE(handler.cameraPositionTracks[0], nullptr);
    EXPECT_EQ(handler.cameraOrientationTracks[0], nullptr);
    EXPECT_EQ(handler.cameraFovTracks[0], nullptr);
    EXPECT_NE(handler.cameraOrientationTracks[31], nullptr);
    EXPECT_NE(handler.cameraFovTracks[5], nullptr);
    EXPECT_NE(handler.cameraFocusTracks[7], nullptr);
}

TEST_F(SceneFolders, LoadsASmallScene)
{
    smallScene();
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    ASSERT_EQ(handler.actors.size(), 2u);
    EXPECT_EQ(handler.actors[0]->meshes.size(), 1u);
    ASSERT_EQ(handler.rooms.size(), 2u);
    EXPECT_EQ(handler.rooms[1]->index, 1);
    EXPECT_EQ(handler.skyMeshes.size(), 1u);
    const QXE::Mesh& floorB = *handler.rooms[1]->meshes[0];
    EXPECT_EQ(floorB.room, handler.rooms[1].get());
    // A room also stands as the actor of its meshes, so both pointers lead to the same object.
    EXPECT_EQ(floorB.actor, handler.rooms[1].get());
    EXPECT_EQ(floorB.worldMatrix.m[14], 5.0f);
    EXPECT_NE(floorB.geometry, nullptr);
    EXPECT_EQ(floorB.material->name, "stone");
    // The triangle is flat at z = 0 and moved by 5, so its lowest z is 5; the box reaches 0.01
    // further.
    EXPECT_FLOAT_EQ(handler.rooms[1]->box.minimum.z, 5.0f - 0.01f) << "the room holds its meshes' boxes";
    // One row and one column for each room. Here a room sees itself and not the other, although a
    // portal was loaded.
    EXPECT_EQ(handler.roomVisibility, (std::vector<std::vector<std::uint8_t>>{{1, 0}, {0, 1}}));
    ASSERT_EQ(handler.portals.size(), 1u);
    EXPECT_EQ(handler.portals[0]->vertices.size(), 3u);
    // The points (-1,0,0), (1,0,0), (1,1,0) give edges (2,0,0) and (2,1,0), whose cross product is
    // (0,0,2), or (0,0,1) at length one. Another order of the portal lines could turn the sign.
    EXPECT_FLOAT_EQ(handler.portals[0]->plane.z, 1.0f);
}

// Unlike the missing camera track, which gives a return code, a missing actors.txt reaches the
// caller as an exception.
TEST_F(SceneFolders, MissingActorsListLeavesAsException)
{
    activeCamera();
    EXPECT_THROW(handler.loadSceneFolder(), QXE::FileNotExistsException);
}

// Each case asks for a stop as soon as the handler holds a certain object, then checks how far the
// load got. The lists are read in the order actors, rooms, portals, so a later stop leaves the
// earlier lists complete: after the first room line both actors are there but only one room. A
// stop among the actors returns 0, the other three return 10.
TEST_F(SceneFolders, StopRequests)
{
    const struct
    {
        const char* point;
        std::function<bool(const QXE::SceneHandler&)> stop;
        int code;
        std::size_t actors, rooms, portals, visibilityRows;
    } cases[] = {
        {"after the active track", [](const QXE::SceneHandler& h) { return h.activeCameraTrack != nullptr; },
         10, 0, 0, 0, 0},
        {"after the first actor", [](const QXE::SceneHandler& h) { return !h.actors.empty(); }, 0, 1, 0, 0,
         0},
        {"after the first room line", [](const QXE::SceneHandler& h) { return !h.rooms.empty(); }, 10, 2, 1,
         0, 0},
        {"after the first portal line", [](const QXE::SceneHandler& h) { return !h.portals.empty(); }, 10, 2,
         2, 1, 2},
    };
    smallScene();
    for (const auto& c : cases)
    {
        // A fresh handler for each case, as the conditions look at its contents and would hold at
        // once on one already filled.
        enginetest::TestHandler h(files);
        h.dataPath = "scene/";
        // The lambda refers to h and c, so it is valid only during this pass of the loop; the next
        // pass puts its own in place.
        os.stopWhen = [&] { return c.stop(h); };
        EXPECT_EQ(h.loadSceneFolder(), c.code) << c.point;
        EXPECT_EQ(h.actors.size(), c.actors) << c.point;
        EXPECT_EQ(h.rooms.size(), c.rooms) << c.point;
        EXPECT_EQ(h.portals.size(), c.portals) << c.point;
        EXPECT_EQ(h.roomVisibility.size(), c.visibilityRows) << c.point;
        if (c.portals)
        {
            // The vertex is already stored, but w still has the value it holds before a plane is
            // worked out from the points.
            EXPECT_EQ(h.portals[0]->plane.w, 1.0f) << "no plane after a stop";
        }
    }
}

// One actors.txt holds many kinds of line, so that a bad line is also shown not to disturb those
// after it. The checks follow actor by actor: cart for matrices, tracks, meshes and lights, cave
// for bounds and repeated roots, then the rootless actor and the crosshair.
TEST_F(SceneFolders, ActorLines)
{
    activeCamera();
    triangle("tri.mesh");
    file("lights/lamp", "glow 1\n");
    // Tracks are tied to a node by file name alone: the node's name followed by the kind of track.
    // No line in actors.txt mentions them.
    track("swing_position_track", 1, 2, 3);
    track("swing_orientation_track", 0, 0, 0, 1);
    track("swing_visibility_track", 1);
    track("swing_alpha_track", 1);
    // The last piece needs its length given, since a string built from a plain literal would end
    // at the leading NUL. The 27 bytes are the 26 written ones and the literal's own closing NUL.
    file("actors.txt", "early xActor_none _ " + identity + "\n" + // no actor yet: ignored
                           "xActor_cart _ _\n"
                           "\n" // a bare line feed
                           "base xActor_cart _ " +
                           at(1, 2, 3) + " " + at(-1, -2, -3) + "\n" + "swing base _ 2 0 0 0 0 2\n" + // short
                           "lost nowhere mesh tri.mesh stone " + identity + "\n" + // no parent
                           "bulb base light lamp " + identity + "\n" + "dark base light absent " +
                           at(4, 0, 0) + "\n" + "xActor_cave_shadow_anubis _ _\n" +
                           "r1 xActor_cave_shadow_anubis _\n" + "r2 xActor_cave_shadow_anubis _\n" +
                           "xActor_rootless _ _\nxActor_crosshair _ _\n" + "cross xActor_crosshair _\n" +
                           std::string("\0after xActor_crosshair _\n", 27));
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    EXPECT_TRUE(os.noted("node early comes before any actor"));

    QXE::Actor* cart = actor("xActor_cart");
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->boundsScale.x, 2.0f) << "\"car\" inside a longer word";
    EXPECT_EQ(cart->root->name, "base");
    // The first matrix on the line is the local one, at(1, 2, 3), and the second the inverse bind
    // matrix, at(-1, -2, -3); swapping them would change both signs here.
    EXPECT_EQ(cart->root->localMatrix.m[13], 2.0f);
    EXPECT_EQ(cart->root->inverseBindMatrix.m[14], -3.0f);
    QXE::Node* swing = cart->root->findByName("swing");
    ASSERT_NE(swing, nullptr);
    // The six numbers 2 0 0 0 0 2 fill m[0] to m[5]; from m[6] on the identity remains, which is
    // why m[10] is 1.
    EXPECT_EQ(swing->localMatrix.m[0], 2.0f);
    EXPECT_EQ(swing->localMatrix.m[5], 2.0f);
    EXPECT_EQ(swing->localMatrix.m[10], 1.0f) << "numbers the line lacks keep the identity";
    EXPECT_NE(swing->positionTrack, nullptr);
    EXPECT_NE(swing->orientationTrack, nullptr);
    EXPECT_NE(swing->visibilityTrack, nullptr);
    EXPECT_NE(swing->alphaTrack, nullptr);
    // The mesh whose parent is unknown is the actor's, in no tree.
    ASSERT_EQ(cart->meshes.size(), 1u);
    EXPECT_EQ(cart->meshes[0]->name, "lost");
    EXPECT_EQ(cart->meshes[0]->parent, nullptr);
    EXPECT_EQ(cart->meshes[0]->actor, cart);
    EXPECT_NE(static_cast<QXE::Mesh*>(cart->meshes[0])->geometry, nullptr);
    // bulb and dark are written alike, but only lamp has a file below lights/, so only bulb counts
    // as a light.
    ASSERT_EQ(cart->lights.size(), 1u);
    EXPECT_EQ(cart->lights[0]->name, "bulb");
    QXE::Node* dark = cart->root->findByName("dark");
    ASSERT_NE(dark, nullptr) << "a missing light file gives a plain node";
    EXPECT_EQ(dark->type, QXE::PLAIN_NODE);
    // Falling back to a plain node keeps the rest of the line: the matrix at(4, 0, 0) is still
    // applied.
    EXPECT_EQ(dark->localMatrix.m[12], 4.0f);

    QXE::Actor* cave = actor("xActor_cave_shadow_anubis");
    ASSERT_NE(cave, nullptr);
    // Bounds depend on the actor's name: this one gets a margin, while its scale stays 1 because
    // the name has no "car" in it.
    EXPECT_EQ(cave->boundsMargin.x, 20.0f);
    EXPECT_EQ(cave->boundsMargin.y, 4.0f);
    EXPECT_EQ(cave->boundsScale.x, 1.0f);
    // With two nodes directly below the actor the later one becomes the root, and the note names
    // it.
    EXPECT_EQ(cave->root->name, "r2");
    EXPECT_EQ(std::count(os.notes.begin(), os.notes.end(),
                         "!!!error: multiple root joints of xActor_cave_shadow_anubis - r2\n"),
              1);
    EXPECT_EQ(actor("xActor_rootless"), nullptr) << "an actor without root is dropped";
    ASSERT_NE(handler.crosshairActor, nullptr);
    EXPECT_EQ(handler.crosshairActor->name, "xActor_crosshair");
    EXPECT_EQ(handler.crosshairActor->root->findByName("after"), nullptr) << "a NUL line ends the list";
}

// Six lines give three rooms, in the order their names first appear, and one sky mesh. Lines a and
// c share xRoom_2, and line f names neither a room nor the sky, so it adds to neither.
TEST_F(SceneFolders, RoomLines)
{
    activeCamera();
    file("actors.txt", "");
    triangle("tri.mesh");
    file("rooms.txt", "a xRoom_2 tri.mesh stone " + identity + "\nb xRoom_1 tri.mesh stone " + identity +
                          "\nc xRoom_2 tri.mesh rust " + identity + "\nd xRoom_xSky tri.mesh stone " +
                          identity + "\ne xSky_far gone.mesh stone " + identity +
                          "\nf elsewhere tri.mesh stone " + identity + "\n");
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    ASSERT_EQ(handler.rooms.size(), 3u);
    EXPECT_EQ(handler.rooms[0]->name, "xRoom_2");
    EXPECT_EQ(handler.rooms[0]->meshes.size(), 2u);
    EXPECT_EQ(handler.rooms[2]->name, "xRoom_xSky") << "a room word with both makes a room";
    ASSERT_EQ(handler.skyMeshes.size(), 1u);
    EXPECT_EQ(handler.skyMeshes[0]->geometry, nullptr) << "a missing mesh file stays without geometry";
    EXPECT_TRUE(os.noted("!!!error: a model is referencing a mesh file that is not found (pls check /meshes "
                         "dir): gone.mesh\n"));
    // "rust" has no file: it reads missing_mat under its own name, which is no fallback.
    EXPECT_FALSE(os.noted("!!!error: material not found"));
    EXPECT_EQ(handler.roomVisibility.size(), 3u);
}

// Four lists work together: actors.txt and rooms.txt make the meshes, envmaps.txt the maps,
// cubelinks.txt ties maps to meshes by name, and cubemap_colors.txt fills in colours. Index 0 is
// the built-in default_skyonly, so the file's lines become 1, 2 and 3, and a mesh with no link
// stays at 0.
TEST_F(SceneFolders, EnvironmentMaps)
{
    activeCamera();
    triangle("tri.mesh");
    // The name "shared" is used again in rooms.txt to show which mesh a link picks, and lamp is a
    // plain node that cannot take a map.
    file("actors.txt", "xActor_a _ _\nroot xActor_a _\nshared root mesh tri.mesh stone\nlamp root _\n");
    file("rooms.txt", "shared xRoom_1 tri.mesh stone " + identity + "\n");
    file("envmaps.txt", "hall " + at(1, 2, 3) + "\nhall " + at(4, 5, 6) + "\nbare\n");
    file("cubelinks.txt", "hall shared\nhall nobody\nnowhere shared\nbare lamp\n");
    file("cubemap_colors.txt",
         "hall 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\nmissing 1 2 3\nbare 0.5 0.25\n");
    handler.sceneId = QXE::SCENE_4;
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    ASSERT_EQ(handler.envMaps.size(), 4u);
    EXPECT_EQ(handler.envMaps[0].name, "default_skyonly");
    EXPECT_EQ(handler.envMaps[2].position.z, 6.0f);
    EXPECT_EQ(handler.envMaps[3].position.x, 0.0f);
    EXPECT_EQ(handler.rooms[0]->meshes[0]->envMapIndex, 2) << "the room mesh wins, the later map is linked";
    EXPECT_EQ(static_cast<QXE::Mesh*>(handler.actors[0]->meshes[0])->envMapIndex, 0);
    EXPECT_TRUE(os.noted("Error in cubelinks.txt! Can not find mesh: nobody"));
    EXPECT_TRUE(os.noted("Error in cubelinks.txt! Can not find envmap: nowhere"));
    EXPECT_TRUE(os.noted("cubelinks.txt: lamp is not a mesh; ignored"));
    EXPECT_TRUE(os.noted("Error in cubemap_colors.txt! Can not find envmap: missing"));
    // The eighteenth number of the line goes to the last index checked; a short line, as for bare,
    // leaves the remaining entries at zero.
    EXPECT_EQ(handler.envMaps[2].faceColors[17], 18.0f);
    EXPECT_EQ(handler.envMaps[1].faceColors[0], 0.0f) << "the last map of the name takes the colours";
    EXPECT_EQ(handler.envMaps[3].faceColors[1], 0.25f);
    EXPECT_EQ(handler.envMaps[3].faceColors[2], 0.0f);
}

// A light line is a name, a matrix and a colour. Each light that isn't black becomes an actor
// named torch, placed by the matrix, with the flame below its root and the glow below the flame.
TEST_F(SceneFolders, TorchesFromTheLightList)
{
    activeCamera();
    file("actors.txt", "");
    file("lights.txt", "fire " + at(1, 2, 3) + " 1 0.5 0\nout " + at(0, 0, 0) + " 0 0 0\n");
    handler.sceneId = QXE::SCENE_TAMARU;
    handler.torchesEnabled = true;
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    ASSERT_EQ(handler.actors.size(), 1u) << "a black light makes no torch";
    const QXE::Actor& torch = *handler.actors[0];
    EXPECT_EQ(torch.name, "torch");
    EXPECT_EQ(torch.root->localMatrix.m[13], 2.0f);
    EXPECT_EQ(torch.boundsMargin.y, 0.45f);
    ASSERT_EQ(torch.meshes.size(), 2u);
    // The children are held as nodes, so the cast relies on the first child being the flame mesh.
    const auto* flame = static_cast<const QXE::Mesh*>(torch.root->children[0].get());
    EXPECT_EQ(flame->name, "flame_mesh");
    EXPECT_EQ(flame->color.y, 0.5f);
    EXPECT_EQ(flame->geometry->name, "flame");
    const auto* glow = static_cast<const QXE::Mesh*>(flame->children[0].get());
    EXPECT_EQ(glow->name, "glow_mesh");
    // The light's red is 1 and the glow's is 4, while the flame keeps the light's own green of
    // 0.5.
    EXPECT_EQ(glow->color.x, 4.0f);
    EXPECT_NE(glow->randomScaleTrack, nullptr);
    EXPECT_EQ(handler.meshGeometries.size(), 2u);
    EXPECT_FALSE(glow->geometry->lodIndices.empty());

    // Without torches, or in another scene, the list is not read.
    enginetest::TestHandler other(files);
    // Same folder and torches still on, so the scene id is the only thing that can keep the actors
    // empty.
    other.dataPath = "scene/";
    other.sceneId = QXE::SCENE_DRAVOK;
    other.torchesEnabled = true;
    ASSERT_EQ(other.loadSceneFolder(), 0);
    EXPECT_TRUE(other.actors.empty());
}

TEST_F(SceneFolders, TexCoordsScaledOnce)
{
    activeCamera();
    file("actors.txt", "");
    auto g = std::make_unique<QXE::Mesh3>("scaled");
    // The geometry is put into the handler before loading, so it is scaled along with whatever the
    // load adds. With scale (2, 3) the point (0.5, 2) becomes (1, 6).
    g->texCoords[0] = {{1.0f, 1.0f}, {0.5f, 2.0f}};
    g->texCoords[1] = {{1.0f, 1.0f}};
    g->texCoordScale.set(2.0f, 3.0f, 1.0f);
    handler.meshGeometries.push_back(std::move(g));
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    const QXE::Mesh3& scaled = *handler.meshGeometries[0];
    EXPECT_EQ(scaled.texCoords[0][1].u, 1.0f);
    EXPECT_EQ(scaled.texCoords[0][1].v, 6.0f);
    EXPECT_EQ(scaled.texCoords[1][0].u, 1.0f) << "only the first set";
}

// A node's name becomes part of its track file names, so "../" in it would lead out of the folder.
// Such a track is noted and skipped, and the load still returns 0.
TEST_F(SceneFolders, NamesThatLeaveTheFolderAreRefused)
{
    activeCamera();
    file("actors.txt", "xActor_a _ _\n../../up xActor_a _\n");
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    EXPECT_TRUE(os.noted("track ../../up_position_track leaves the scene folder"));
}

TEST_F(SceneFolders, ActorLineObjectsAndDroppedCrosshair)
{
    activeCamera();
    triangle("tri.mesh");
    // A mesh on the actor line itself: made, without parent, and nothing more of the line read.
    file("actors.txt",
         "xActor_meshy _ mesh tri.mesh stone 9 9 9\nroot xActor_meshy _\nxActor_crosshair_gone _ _\n");
    ASSERT_EQ(handler.loadSceneFolder(), 0);
    ASSERT_EQ(handler.actors.size(), 1u);
    const QXE::Actor& meshy = *handler.actors[0];
    ASSERT_EQ(meshy.meshes.size(), 1u);
    const auto* mesh = static_cast<const QXE::Mesh*>(meshy.meshes[0]);
    // An actor line has no separate name for the object, so the mesh is called after its file.
    EXPECT_EQ(mesh->name, "tri.mesh");
    EXPECT_EQ(mesh->parent, nullptr);
    EXPECT_NE(mesh->geometry, nullptr);
    // Had the three nines been read as a matrix, m[0] would be 9.
    EXPECT_EQ(mesh->localMatrix.m[0], 1.0f);
    // The crosshair actor had no root and was dropped: it is no crosshair either.
    EXPECT_EQ(handler.crosshairActor, nullptr);
}
