/*
 * Loads the scene the build generates through the engine's scene handler and compares the result
 * with the description in DravokScene. Set-up points the handler at the bundle's folder, and each
 * test then loads the scene anew. The tests compare object counts, camera poses at key times,
 * joint poses and mesh positions, partly through single engine calls and partly through the
 * handler's animate. A second load under a decimal-comma locale has to give the same matrices.
 */
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/DravokScene.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace
{

using scenegen::DravokScene;

// The engine read folder of the path tracer in the data bundle, which the build generates.
const std::filesystem::path sceneFolder =
    std::filesystem::path(CORVANE_BUNDLE_DIR) / "data/cvx/media/desktop/qxe_benchmarkdata/data";

// Maps each file's path below the folder to its bytes, so that comparing two snapshots shows a
// file added, removed or changed. Folders without files don't appear.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
        }
    return files;
}

// Loads the bundle's scene as the path tracer does: no material textures, the ETC1 pictures.
class GeneratedScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in set-up makes the test framework skip the test body, so no test goes
        // on without the scene.
        ASSERT_TRUE(std::filesystem::exists(sceneFolder / DravokScene::sceneFile))
            << "the build generates the scene";
        handler.files = QXE::RunFolder(run);
        handler.loadTextures = false;
        handler.setTextureCompression("ETC1");
    }
    int load() { return handler.Process_Load(1024, DravokScene::sceneFile); }

    // The handler keeps ownership. Null means no actor has the name, so callers have to check
    // before use.
    QXE::Actor* actorNamed(const std::string& name)
    {
        for (const auto& a : handler.actors)
            if (a->name == name)
                return a.get();
        return nullptr;
    }

    const DravokScene scene;
    QXE::RunContext run{sceneFolder.string(), "", nullptr};
    // Declared before the handler and so destroyed after it: the handler is built, used and torn
    // down while this is the current OS object.
    enginetest::RecordingOS os;
    enginetest::TestHandler handler;
};

} // namespace

TEST_F(GeneratedScene, LoadsWithTheCountsOfItsDescription)
{
    const auto before = snapshot(sceneFolder);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(snapshot(sceneFolder), before) << "a load writes nothing into the bundle";

    // Filled from the objects the handler holds and not from the description, so the comparison at
    // the end tests the written file and the loader together.
    scenegen::SceneCounts loaded;
    loaded.actors = static_cast<int>(handler.actors.size());
    for (const auto& actor : handler.actors)
    {
        for (QXE::Node* node : actor->meshes)
        {
            const auto* mesh = static_cast<QXE::Mesh*>(node);
            ASSERT_NE(mesh->geometry, nullptr) << mesh->name;
            EXPECT_FALSE(mesh->geometry->indices.empty()) << mesh->name << " has triangles";
            if (mesh->geometry->isSkinned())
            {
                ++loaded.skinnedMeshes;
                // Summed over the skinned meshes, so a joint that two meshes share would count
                // twice.
                loaded.joints += static_cast<int>(mesh->geometry->jointNodes.size());
            }
            else
                ++loaded.rigidMeshes;
            // Adds 1 or 0. A glow mesh is counted here on top of its place among the rigid or
            // skinned ones.
            loaded.glowMeshes += mesh->name == "glow_mesh";
        }
        loaded.lights += static_cast<int>(actor->lights.size());
        loaded.emitters += static_cast<int>(actor->emitters.size());
    }
    loaded.rooms = static_cast<int>(handler.rooms.size());
    for (const auto& room : handler.rooms)
        loaded.roomMeshes += static_cast<int>(room->meshes.size());
    loaded.skyMeshes = static_cast<int>(handler.skyMeshes.size());
    loaded.portals = static_cast<int>(handler.portals.size());
    loaded.portalLinks = static_cast<int>(handler.portalLinks.size());
    // Adds up the stored bytes, which gives the number of visible pairs as long as each byte is 0
    // or 1.
    for (const auto& row : handler.roomVisibility)
        for (std::uint8_t bit : row)
            loaded.visibilityBits += bit;
    loaded.materials = static_cast<int>(handler.materials.size());

    const scenegen::SceneCounts expected = scene.counts();
    // Each row pairs a label with a pointer to a member, so one loop reads the same field from
    // both counts and names it on failure. A new field in the counts is compared only once it has
    // a row here.
    const struct
    {
        const char* what;
        int scenegen::SceneCounts::*field;
    } fields[] = {{"actors", &scenegen::SceneCounts::actors},
                  {"skinned meshes", &scenegen::SceneCounts::skinnedMeshes},
                  {"rigid meshes", &scenegen::SceneCounts::rigidMeshes},
                  {"joints", &scenegen::SceneCounts::joints},
                  {"rooms", &scenegen::SceneCounts::rooms},
                  {"room meshes", &scenegen::SceneCounts::roomMeshes},
                  {"sky meshes", &scenegen::SceneCounts::skyMeshes},
                  {"portals", &scenegen::SceneCounts::portals},
                  {"portal links", &scenegen::SceneCounts::portalLinks},
                  {"visibility bits", &scenegen::SceneCounts::visibilityBits},
                  {"lights", &scenegen::SceneCounts::lights},
                  {"glow meshes", &scenegen::SceneCounts::glowMeshes},
                  {"emitters", &scenegen::SceneCounts::emitters},
                  {"materials", &scenegen::SceneCounts::materials}};
    for (const auto& f : fields)
        EXPECT_EQ(loaded.*(f.field), expected.*(f.field)) << f.what;
    // Counts of zero on both sides would match too, so the description itself has to hold at least
    // one mesh of each kind.
    EXPECT_GE(expected.skinnedMeshes, 1);
    EXPECT_GE(expected.rigidMeshes, 1);
    EXPECT_LE(expected.joints, QXE::maxJoints);
    EXPECT_EQ(handler.animationMultiplier, DravokScene::animationMultiplier);
    // Notes that name the unfiled material are let through; in the others an error mark fails the
    // test.
    for (const std::string& note : os.notes)
        if (note.find(DravokScene::unfiledMaterial) == std::string::npos)
        {
            EXPECT_EQ(note.find("!!!error"), std::string::npos) << note;
        }
}

TEST_F(GeneratedScene, CameraFollowsItsKeys)
{
    ASSERT_EQ(load(), 0);
    const auto& keys = scene.cameraKeys();
    ASSERT_GE(keys.size(), 2u);
    // The last key lies at the very end of the run, so the keys cover it to its last moment.
    EXPECT_EQ(keys.back().seconds, DravokScene::durationSeconds);
    // At a key's own time the evaluated camera has to agree with that key; the first, a middle and
    // the last one stand for the whole path.
    for (const scenegen::CameraKey& k : {keys.front(), keys[keys.size() / 2], keys.back()})
    {
        QXE::Matrix4x4 pose;
        float fov = 0.0f;
        QXE::Vector3D focus;
        handler.evaluateCamera(static_cast<unsigned>(k.seconds * 1000.0f), pose, fov, focus);
        // Row 3 of the pose holds the camera's position.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(pose(3, i), k.eye[i], 1e-4) << "at " << k.seconds << " s, axis " << i;
        EXPECT_NEAR(fov, k.fov, 1e-4);
        EXPECT_NEAR(focus.x, k.target[0], 1e-4);
        // The camera looks along minus its z axis, at the key's target.
        QXE::Vector3D toTarget(k.target[0] - k.eye[0], k.target[1] - k.eye[1], k.target[2] - k.eye[2]);
        toTarget.normalize();
        // For unit vectors this sum is the cosine of the angle between the view and the target,
        // and 0.999 allows about 2.6 degrees.
        EXPECT_GT(-(pose(2, 0) * toTarget.x + pose(2, 1) * toTarget.y + pose(2, 2) * toTarget.z), 0.999f)
            << "at " << k.seconds << " s";
    }
}

TEST_F(GeneratedScene, FigureMovesItsJoints)
{
    ASSERT_EQ(load(), 0);
    QXE::Actor* figure = actorNamed(DravokScene::figureActor);
    ASSERT_NE(figure, nullptr);
    QXE::Mesh3* skin = nullptr;
    for (QXE::Node* node : figure->meshes)
        if (static_cast<QXE::Mesh*>(node)->geometry->isSkinned())
            skin = static_cast<QXE::Mesh*>(node)->geometry;
    ASSERT_NE(skin, nullptr);
    // The order matters: animate poses the nodes, updateJointMatrices derives the skin's matrices
    // from them, and only then are these copied out. Without the middle step the copy would show
    // an earlier pose.
    auto jointsAt = [&](std::int32_t ms)
    {
        QXE::AnimationContext context;
        context.timeMs = ms;
        figure->root->animate(false, context);
        skin->updateJointMatrices();
        std::vector<float> matrices;
        skin->appendJointMatrices(matrices);
        return matrices;
    };
    const std::vector<float> early = jointsAt(1000);
    const std::vector<float> late = jointsAt(1500);
    EXPECT_NE(early, late);
    // Goes back in time after 1500 ms, so anything carried over from the later pose would show as
    // a difference.
    EXPECT_EQ(jointsAt(1000), early) << "a pose depends on the time alone";
}

// A program with a decimal-comma locale (Qt sets one) reads the same scene.
TEST_F(GeneratedScene, ActorNumbersReadAlikeUnderDecimalComma)
{
    ASSERT_EQ(load(), 0);
    // A second handler keeps both scenes alive at once, so their nodes can be compared pair by
    // pair.
    enginetest::TestHandler commaHandler;
    commaHandler.files = handler.files;
    commaHandler.loadTextures = false;
    commaHandler.setTextureCompression("ETC1");
    {
        // Limits the comma locale to the load, which is where the scene's numbers are read from
        // text.
        enginetest::CommaLocale comma;
        ASSERT_EQ(commaHandler.Process_Load(1024, DravokScene::sceneFile), 0);
    }
    ASSERT_EQ(commaHandler.actors.size(), handler.actors.size());
    for (std::size_t a = 0; a < handler.actors.size(); ++a)
    {
        std::vector<QXE::Node*> nodes, commaNodes;
        QXE::Node::collectByType(nodes, handler.actors[a]->root.get(), QXE::PLAIN_NODE);
        QXE::Node::collectByType(commaNodes, commaHandler.actors[a]->root.get(), QXE::PLAIN_NODE);
        // Nodes are paired by index below, which needs equal counts and the same order of
        // collection in both trees.
        ASSERT_EQ(nodes.size(), commaNodes.size());
        ASSERT_FALSE(nodes.empty());
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (int i = 0; i < 16; ++i)
            {
                // Compared without a tolerance, since the same text has to give the same number in
                // both loads.
                EXPECT_EQ(nodes[n]->localMatrix.m[i], commaNodes[n]->localMatrix.m[i]) << nodes[n]->name;
                EXPECT_EQ(nodes[n]->inverseBindMatrix.m[i], commaNodes[n]->inverseBindMatrix.m[i])
                    << nodes[n]->name;
            }
    }
}

TEST_F(GeneratedScene, AnimatePosesCameraAndActors)
{
    ASSERT_EQ(load(), 0);
    // Uses the second key; CameraFollowsItsKeys asserts that there are at least two.
    const scenegen::CameraKey& k = scene.cameraKeys()[1];
    handler.animationTime = static_cast<std::uint32_t>(k.seconds * 1000.0f);
    handler.animate();
    EXPECT_EQ(handler.frameCounter, 1);
    ASSERT_EQ(handler.activeCamera, handler.trackCamera.get());
    EXPECT_NEAR(handler.activeCamera->eye.x, k.eye[0], 1e-4);
    EXPECT_NEAR(handler.activeCamera->eye.z, k.eye[2], 1e-4);
    const float distance = std::hypot(k.target[0] - k.eye[0], k.target[1] - k.eye[1], k.target[2] - k.eye[2]);
    EXPECT_NEAR(handler.focusDistance, distance, 1e-3) << "the focus is the point the camera looks at";

    QXE::Actor* figure = actorNamed(DravokScene::figureActor);
    ASSERT_NE(figure, nullptr);
    for (QXE::Node* node : figure->meshes)
    {
        auto* mesh = static_cast<QXE::Mesh*>(node);
        if (!mesh->geometry->isSkinned())
            continue;
        // A skinned mesh takes over the root's world matrix unchanged, since its shape is posed
        // through the joints.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(mesh->worldMatrix.m[i], figure->root->worldMatrix.m[i]);
        std::vector<float> posed;
        // Copied before the matrices are computed once more. Both copies agree only if animate had
        // already brought them up to date for this frame.
        mesh->geometry->appendJointMatrices(posed);
        mesh->geometry->updateJointMatrices();
        std::vector<float> again;
        mesh->geometry->appendJointMatrices(again);
        EXPECT_EQ(posed, again) << "animate left the joints at the frame's pose";
    }

    // In this mode the handler switches from the track camera to the free one, and the focus is a
    // fixed 5 instead of the distance to a target.
    handler.fpsCameraMode = true;
    handler.animate();
    EXPECT_EQ(handler.activeCamera, handler.fpsCamera.get());
    EXPECT_EQ(handler.focusDistance, 5.0f);
}

// The boxes the description keeps clear of the camera's path hold every corner of the actors' meshes
// as the engine poses them over the whole test.
TEST_F(GeneratedScene, ActorsStayInTheBoxesKeptClearOfTheCamera)
{
    ASSERT_EQ(load(), 0);
    std::map<std::string, scenegen::ObjectBox> boxes;
    for (const scenegen::ObjectBox& box : scene.objectBoxes())
        boxes[box.name] = box;
    // Where a corner of the mesh is: skinned ones by the blend of their joints, rigid ones by the
    // mesh's world matrix.
    auto posed = [](const QXE::Mesh& mesh, std::size_t v)
    {
        const QXE::Mesh3& g = *mesh.geometry;
        if (!g.isSkinned())
            return QXE::transformPoint(mesh.worldMatrix, g.positions[v]);
        QXE::Vector3D p(0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 4; ++k)
        {
            // The joint matrices lead straight to world space, so the mesh's own world matrix
            // isn't applied. They have to be up to date for the current time before this is
            // called.
            const QXE::Vector3D q =
                QXE::transformPoint(g.jointMatrices[g.jointIndices[v][k]], g.positions[v]);
            // The result is a weighted sum over four joints: with weights 0.75 and 0.25 on x
            // values 2 and 6, and 0 on the rest, x is 1.5 + 1.5 = 3. It is a true position only if
            // the weights add up to 1.
            const float w = g.jointWeights[v][k];
            p.set(p.x + w * q.x, p.y + w * q.y, p.z + w * q.z);
        }
        return p;
    };
    // Leaves room for float rounding in corners that lie right on the face of a box.
    constexpr float slack = 1e-4f;
    std::size_t corners = 0;
    // Samples the run every 100 ms with both ends included; movement between two samples isn't
    // seen.
    for (std::int32_t ms = 0; ms <= static_cast<std::int32_t>(DravokScene::durationSeconds * 1000.0f);
         ms += 100)
        for (const auto& actor : handler.actors)
        {
            QXE::AnimationContext context;
            context.timeMs = ms;
            context.visible = true;
            actor->root->animate(false, context);
            for (QXE::Node* node : actor->meshes)
            {
                const auto* mesh = static_cast<QXE::Mesh*>(node);
                // Stops here with the mesh's name; otherwise the lookup below would throw for a
                // mesh without a box.
                ASSERT_EQ(boxes.count(mesh->name), 1u) << mesh->name << " has a box";
                const scenegen::ObjectBox& box = boxes.at(mesh->name);
                // Has to come after animate and before the corners are posed, or they would be
                // measured at the previous sample's pose.
                if (mesh->geometry->isSkinned())
                    mesh->geometry->updateJointMatrices();
                for (std::size_t v = 0; v < mesh->geometry->vertexCount(); ++v, ++corners)
                {
                    const QXE::Vector3D p = posed(*mesh, v);
                    const float at[3] = {p.x, p.y, p.z};
                    for (int i = 0; i < 3; ++i)
                        ASSERT_TRUE(at[i] >= box.lo[i] - slack && at[i] <= box.hi[i] + slack)
                            << mesh->name << " corner " << v << " at " << ms << " ms, axis " << i << ": "
                            << at[i] << " outside " << box.lo[i] << " .. " << box.hi[i];
                }
            }
        }
    // Shows that the loops really tested something, since a scene without meshes would pass the
    // checks above.
    EXPECT_GT(corners, 0u);
}
