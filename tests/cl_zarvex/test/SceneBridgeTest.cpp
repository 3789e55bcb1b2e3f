/*
 * Checks how scene meshes become flat triangle numbers, skinning tables and matrices, on a scene
 * small enough to work out by hand. SceneBuilder fills a handler with rooms, sky meshes and
 * actors, and collectSceneMeshes turns it into the RaytraceSceneData that appendSkinningValues and
 * animateSceneMeshes then work from. The fixture is built anew for each case, so a case may shrink
 * the sky, spoil an index or change the multiplier without touching the others. The last test
 * needs no scene and looks at the handler's factories alone.
 */
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/CLQXETexture.h"
#include "tests/cl_zarvex/RaytraceScene.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The bridge on a small scene made in memory: rooms and sky meshes to count, and actors whose
// nodes move along linear tracks.
namespace
{

using QXE::Matrix4x4;
using QXE::Vector4D;

// The times the cases animate to, 1 to 30 s, lie inside this length, so no pose is taken at or
// past a track's end.
constexpr float trackSeconds = 60.0f;

// A position track from `from` at 0 s to `to` at 60 s.
std::unique_ptr<QXE::TrackNode> linearTrack(Vector4D from, Vector4D to, QXE::TrackKind kind)
{
    auto leaf = std::make_unique<QXE::TrackNode>();
    leaf->segment = std::make_unique<QXE::TrackSegment>();
    QXE::TrackSegment& s = *leaf->segment;
    s.kind = kind;
    s.end = trackSeconds;
    // Stored beside `end` and derived from the same length, so the two have to change together.
    s.inverseDuration = 1.0f / trackSeconds;
    const float a[4] = {from.x, from.y, from.z, from.w};
    const float b[4] = {to.x, to.y, to.z, to.w};
    std::copy(a, a + 4, s.a);
    std::copy(b, b + 4, s.b);
    return leaf;
}

// Moves along x and turns about y over the track's length.
void animateNode(QXE::Node& node, float dx)
{
    // The y target is 1 whatever dx is, so a node given dx 0 would still move.
    node.positionTrack = linearTrack({0, 0, 0, 0}, {dx, 1, 0, 0}, QXE::VECTOR_LINEAR);
    // Sine and cosine of 45 degrees. As a quaternion (x, y, z, w), {0, h, 0, h} is a turn by 90
    // degrees about y, and {0, 0, 0, 1} is no turn.
    const float h = 0.70710678f;
    node.orientationTrack = linearTrack({0, 0, 0, 1}, {0, h, 0, h}, QXE::ROTATION);
}

// Adds made-up rooms' meshes, sky meshes, geometries and actors to a handler it only refers to.
// The handler's lists own the geometries, room and sky meshes and actors, so what was built
// outlives the builder, which is a local of SetUp.
class SceneBuilder
{
public:
    explicit SceneBuilder(QXE::SceneHandler& handler) : scene(handler) {}

    // A geometry of `triangles` triangles over as many vertices as it needs.
    QXE::Mesh3* geometry(const std::string& name, int triangles, int joints = 0)
    {
        auto g = std::make_unique<QXE::Mesh3>(name);
        // A strip of n triangles needs n + 2 vertices; no triangles means no vertices, not two
        // stray ones.
        const int vertices = triangles > 0 ? triangles + 2 : 0;
        for (int v = 0; v < vertices; ++v)
        {
            g->positions.push_back({float(v), float(v % 3), 0.0f});
            g->normals.push_back({0.0f, 0.0f, 1.0f});
            if (joints > 0)
            {
                // Even vertices get weights 0.25 and 0.75, odd ones 0.75 and 0.25. The sum stays
                // 1, while neighbours differ, so a table that took the wrong vertex would show it.
                const float w = 0.25f + 0.5f * float(v % 2);
                g->jointWeights.push_back({w, 1.0f - w, 0.0f, 0.0f});
                // The remainder keeps indices below the joint count: with 3 joints, vertex 2 names
                // joints 2 and 0; with a single joint both slots name joint 0.
                g->jointIndices.push_back({std::uint8_t(v % joints), std::uint8_t((v + 1) % joints), 0, 0});
            }
        }
        // A strip: triangle t uses vertices t, t + 1, t + 2.
        for (int t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k)
                g->indices.push_back(std::uint16_t(t + k));
        // Taken before the move. The geometry stays where it is on the heap, so the pointer holds
        // while the list grows.
        QXE::Mesh3* raw = g.get();
        scene.meshGeometries.push_back(std::move(g));
        return raw;
    }

    // A negative count makes a mesh with no geometry at all; 0 makes one whose geometry has no
    // triangles.
    void roomMesh(QXE::XRoom& room, const std::string& geometryName, int triangles)
    {
        auto mesh = std::make_unique<QXE::Mesh>(geometryName, nullptr, &room);
        mesh->geometry = triangles >= 0 ? geometry(geometryName, triangles) : nullptr;
        room.meshes.push_back(std::move(mesh));
    }

    void skyMesh(int triangles)
    {
        auto mesh = std::make_unique<QXE::Mesh>("sky", nullptr, nullptr);
        mesh->geometry = geometry("xSky", triangles);
        scene.skyMeshes.push_back(std::move(mesh));
    }

    // The reference is to the actor itself, not to its slot in the list, so it stays valid when
    // more actors are added.
    QXE::Actor& actor(const std::string& name)
    {
        auto a = std::make_unique<QXE::Actor>(name);
        a->root = std::make_unique<QXE::Node>(name + "_root", QXE::PLAIN_NODE, nullptr, a.get());
        scene.actors.push_back(std::move(a));
        return *scene.actors.back();
    }

    // A null g gives a mesh named "empty" without geometry.
    QXE::Mesh& mesh(QXE::Actor& owner, QXE::Node& parent, QXE::Mesh3* g)
    {
        auto* m = new QXE::Mesh(g ? g->name : "empty", &parent, &owner);
        m->geometry = g;
        return *m;
    }

    // A mesh skinned to `joints` joint nodes below the actor's root, each moving its own way.
    QXE::Mesh& skinnedMesh(QXE::Actor& owner, int triangles, int joints)
    {
        // The geometry's joint indices count from 0 in the order the loop below appends to
        // jointNodes, so index j means the j-th joint made here.
        QXE::Mesh3* g = geometry(owner.name + "_skin", triangles, joints);
        for (int j = 0; j < joints; ++j)
        {
            auto* joint =
                new QXE::Node("joint" + std::to_string(j), QXE::PLAIN_NODE, owner.root.get(), &owner);
            // Joint j moves j + 1 along x, so no two joints of a mesh share a pose once the tracks
            // have begun.
            animateNode(*joint, float(j + 1));
            g->jointNodes.push_back(joint);
        }
        return mesh(owner, *owner.root, g);
    }

    QXE::SceneHandler& scene;
};

class SceneBridge : public ::testing::Test
{
protected:
    // Rooms: 10 + 4 counted, 3 + 5 + 6 left out, one mesh without geometry. Sky: 7 left out,
    // 2 + 3 counted. Actors: a figure (skinned 6 and 4 triangles, rigid 5 and 0), a decal, a crate
    // (rigid 3 and skinned 2, filed skinned first) and an actor without meshes.
    void SetUp() override
    {
        SceneBuilder b(handler);
        handler.rooms.push_back(std::make_unique<QXE::XRoom>("xRoom_01"));
        handler.rooms.push_back(std::make_unique<QXE::XRoom>("xRoom_02"));
        // The names decide what counts: the two with "vollight" and the one with "decal" in them
        // are the meshes left out, which leaves floor and pillar, 10 + 4.
        b.roomMesh(*handler.rooms[0], "floor", 10);
        b.roomMesh(*handler.rooms[0], "wall_vollight1_a", 3);
        b.roomMesh(*handler.rooms[1], "big_decal_stain", 5);
        b.roomMesh(*handler.rooms[1], "lamp_vollight2Shape", 6);
        b.roomMesh(*handler.rooms[1], "missing", -1);
        b.roomMesh(*handler.rooms[1], "pillar", 4);
        // The sizes differ so that leaving out the wrong sky mesh changes the sum: without the
        // first it is 5, without the second 10, without the third 9.
        b.skyMesh(7);
        b.skyMesh(2);
        b.skyMesh(3);

        QXE::Actor& figure = b.actor("figure");
        animateNode(*figure.root, 4.0f);
        // Added before the skinned meshes on purpose of order: its triangles must still be
        // numbered after theirs.
        figureRigid = &b.mesh(figure, *figure.root, b.geometry("sword", 5));
        b.skinnedMesh(figure, 6, 3);
        // Counts as a rigid mesh but takes up no triangle numbers.
        b.mesh(figure, *figure.root, b.geometry("nothing", 0));
        b.skinnedMesh(figure, 4, 2);

        QXE::Actor& decal = b.actor("floor_decal");
        decalNode = new QXE::Node("decal_node", QXE::PLAIN_NODE, decal.root.get(), &decal);
        animateNode(*decalNode, 2.0f);
        // These 2 triangles appear in no count, since the whole actor is passed over.
        b.mesh(decal, *decalNode, b.geometry("decal_quad", 2));

        QXE::Actor& crate = b.actor("crate");
        auto* lid = new QXE::Node("lid", QXE::PLAIN_NODE, crate.root.get(), &crate);
        animateNode(*lid, -3.0f);
        crateRigid = &b.mesh(crate, *lid, b.geometry("crate_lid", 3));
        b.skinnedMesh(crate, 2, 1);

        b.actor("empty");
        // Runs once the scene is complete. The entries point to the meshes made above, so the
        // scene has to live as long as `data` is used.
        collectSceneMeshes(handler, data);
    }

    // Declared before `data`, so it is destroyed after it and the entries never outlast their
    // meshes.
    cvx::CLQXESceneHandler handler;
    RaytraceSceneData data;
    QXE::Mesh* figureRigid = nullptr;
    QXE::Mesh* crateRigid = nullptr;
    QXE::Node* decalNode = nullptr;
};

TEST_F(SceneBridge, CountsStaticTrianglesAndNumbersDynamicOnesPerActorSkinnedFirst)
{
    const std::int32_t statics = RaytraceSceneData::datasetStaticTriangles + 10 + 4 + 2 + 3;
    EXPECT_EQ(data.triangleBase, 0);
    EXPECT_EQ(data.staticTriangleCount, statics);
    EXPECT_EQ(data.firstDynamicTriangle, statics);
    EXPECT_EQ(data.dynamicTriangleCount, 6 + 4 + 5 + 0 + 2 + 3);
    // Two skinned meshes of the figure and one of the crate, 6 + 4 + 2 = 12 triangles. The rigid
    // ones are sword, nothing and crate lid, 5 + 0 + 3 = 8.
    EXPECT_EQ(data.skinnedMeshCount, 3);
    EXPECT_EQ(data.rigidMeshCount, 3);
    EXPECT_EQ(data.skinnedTriangleCount, 12);
    EXPECT_EQ(data.rigidTriangleCount, 8);

    // The decal actor has no group; the actor without meshes has an empty one.
    ASSERT_EQ(data.groups.size(), 3u);
    const char* names[] = {"figure", "crate", "empty"};
    for (std::size_t g = 0; g < data.groups.size(); ++g)
        EXPECT_EQ(data.groups[g].actor->name, names[g]);

    struct Expected
    {
        std::size_t group;
        bool skinned;
        std::size_t index;
        std::int32_t first;
        std::int32_t count;
    };
    // First numbers count from the end of the static triangles and add up the sizes before them:
    // 0, 6, 10, 15, 15, 17. The mesh without triangles starts at 15 and leaves 15 to the next one.
    const Expected entries[] = {
        {0, true, 0, 0, 6},   {0, true, 1, 6, 4},  {0, false, 0, 10, 5},
        {0, false, 1, 15, 0}, {1, true, 0, 15, 2}, {1, false, 0, 17, 3},
    };
    for (const Expected& e : entries)
    {
        const DynamicGroup& group = data.groups[e.group];
        const auto& list = e.skinned ? group.skinned : group.rigid;
        ASSERT_LT(e.index, list.size());
        EXPECT_EQ(list[e.index].firstTriangle, statics + e.first) << e.group << " " << e.index;
        EXPECT_EQ(list[e.index].triangleCount, e.count) << e.group << " " << e.index;
    }
    EXPECT_EQ(data.groups[0].firstTriangle, statics);
    EXPECT_EQ(data.groups[0].triangleCount, 15);
    EXPECT_EQ(data.groups[1].firstTriangle, statics + 15);
    // 15 triangles of the figure and 5 of the crate come before, so the empty group starts at 20,
    // one past the last dynamic triangle.
    EXPECT_EQ(data.groups[2].firstTriangle, statics + 20);
    EXPECT_EQ(data.groups[2].triangleCount, 0);
}

TEST_F(SceneBridge, SkyMeshesCountFromTheSecondOn)
{
    const std::int32_t rooms = RaytraceSceneData::datasetStaticTriangles + 14;
    struct Case
    {
        int skyMeshes;
        std::int32_t expected;
    };
    // Fewest last: the list shrinks from case to case.
    for (const Case& c : {Case{3, rooms + 5}, Case{2, rooms + 2}, Case{1, rooms}, Case{0, rooms}})
    {
        // Cuts from the back: 7, 2, 3 becomes 7, 2, then 7, then nothing, which adds 5, 2, 0 and
        // 0. Growing the list instead would put null meshes into it.
        handler.skyMeshes.resize(std::size_t(c.skyMeshes));
        RaytraceSceneData counted;
        collectSceneMeshes(handler, counted);
        EXPECT_EQ(counted.staticTriangleCount, c.expected) << c.skyMeshes << " sky meshes";
    }
}

TEST_F(SceneBridge, SkinningTablesHoldOneRecordPerCornerWithJointsInTheMeshesOwnBlock)
{
    std::vector<float> weights;
    std::vector<std::int32_t> joints;
    appendSkinningValues(data, weights, joints);
    // Four values for each of three corners of 12 triangles: 144 in each table.
    ASSERT_EQ(weights.size(), std::size_t(4 * 3 * data.skinnedTriangleCount));
    ASSERT_EQ(joints.size(), weights.size());

    std::size_t corner = 0;
    int s = 0;
    for (const DynamicGroup& group : data.groups)
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            const QXE::Mesh3& g = *entry.mesh->geometry;
            // Walks the indices, not the vertices, so a vertex shared by several triangles has its
            // record repeated for each corner that uses it.
            for (std::uint16_t v : g.indices)
            {
                for (int k = 0; k < 4; ++k)
                {
                    const std::size_t i = 4 * corner + std::size_t(k);
                    EXPECT_EQ(weights[i], g.jointWeights[v][std::size_t(k)]) << "corner " << corner;
                    // The mesh's local joint index is moved to its block. For the crate's mesh,
                    // the third skinned one, s is 2 and its joint 0 becomes 2 * maxJoints.
                    EXPECT_EQ(joints[i], QXE::maxJoints * s + g.jointIndices[v][std::size_t(k)]);
                    EXPECT_GE(joints[i], QXE::maxJoints * s);
                    EXPECT_LT(joints[i], QXE::maxJoints * (s + 1));
                }
                ++corner;
            }
            ++s;
        }
}

TEST_F(SceneBridge, SkinningTableRefusesACornerPastTheVertices)
{
    // This mesh has 6 + 2 = 8 vertices; 60000 is far past them and still fits the 16-bit index.
    data.groups[0].skinned[0].mesh->geometry->indices[0] = 60000;
    std::vector<float> weights;
    std::vector<std::int32_t> joints;
    EXPECT_THROW(appendSkinningValues(data, weights, joints), std::out_of_range);
}

TEST_F(SceneBridge, AnimationMovesJointAndRigidMatricesAndRigidOnesAreTheNodesWorld)
{
    std::vector<float> joints0, rigid0, joints1, rigid1;
    animateSceneMeshes(handler, data, 1000, joints0, rigid0);
    // Each skinned mesh takes a full block of maxJoints matrices, even the crate's with its single
    // joint.
    ASSERT_EQ(joints0.size(), std::size_t(data.skinnedMeshCount) * QXE::maxJoints * 16);
    ASSERT_EQ(rigid0.size(), std::size_t(data.rigidMeshCount) * 16);
    // In the order the matrices are written: by group, then by place in its rigid list. The mesh
    // without triangles has a matrix too, so leaving it out would shift the crate's.
    const QXE::Mesh* rigidMeshes[] = {figureRigid, data.groups[0].rigid[1].mesh, crateRigid};
    for (std::size_t r = 0; r < 3; ++r)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(rigid0[16 * r + std::size_t(i)], rigidMeshes[r]->worldMatrix.m[i]) << r << " " << i;
    // A copy, because the call below moves the node on to 30 s.
    const Matrix4x4 decalAt1 = decalNode->worldMatrix;

    animateSceneMeshes(handler, data, 30000, joints1, rigid1);
    EXPECT_NE(joints0, joints1);
    // Each rigid mesh under a moving node moves.
    for (std::size_t r = 0; r < 3; ++r)
        EXPECT_FALSE(
            std::equal(rigid0.begin() + 16 * r, rigid0.begin() + 16 * (r + 1), rigid1.begin() + 16 * r))
            << "rigid mesh " << r;
    // A decal actor has no group, yet it is animated.
    EXPECT_NE(decalAt1.m[12], decalNode->worldMatrix.m[12]);
    // The same time twice gives the same matrices.
    std::vector<float> jointsAgain, rigidAgain;
    // Goes back from 30 s to 1 s, so a pose that depended on the one before it would show here.
    animateSceneMeshes(handler, data, 1000, jointsAgain, rigidAgain);
    EXPECT_EQ(jointsAgain, joints0);
    EXPECT_EQ(rigidAgain, rigid0);
}

TEST_F(SceneBridge, AnimationTimeFollowsTheMultiplier)
{
    std::vector<float> joints, rigid, slowJoints, slowRigid;
    animateSceneMeshes(handler, data, 2000, joints, rigid);
    handler.animationMultiplier = 0.5f;
    // 4001 ms times 0.5 is 2000.5 ms, and the matrices must equal those of 2000 ms exactly: the
    // half millisecond is lost.
    animateSceneMeshes(handler, data, 4001, slowJoints, slowRigid);
    EXPECT_EQ(slowJoints, joints);
    EXPECT_EQ(slowRigid, rigid);
    // A multiplier from the scene file that gives a negative time or one past the 32-bit
    // milliseconds is an error, not a wrapped pose.
    for (float multiplier : {-1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()})
    {
        // At 1000 ms these give -1000 ms, about 1e33 ms and NaN. NaN compares false with every
        // bound, so a check that only asks whether the time is too small or too large would let it
        // through.
        handler.animationMultiplier = multiplier;
        EXPECT_THROW(animateSceneMeshes(handler, data, 1000, joints, rigid), std::range_error) << multiplier;
    }
}

TEST(SceneBridgeHandler, FactoriesMakePlainGeometriesAndTexturesThatStayOnTheHost)
{
    cvx::CLQXESceneHandler handler;
    auto geometry = handler.getMeshFactory()->create("rock");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->name, "rock");

    auto texture = handler.getTextureFactory()->create(std::make_unique<QXE::Image>(), true);
    ASSERT_NE(dynamic_cast<cvx::CLQXETexture*>(texture.get()), nullptr);
    EXPECT_EQ(texture->reservedStatusA(), -1);
    EXPECT_EQ(texture->commit(), -1);
    EXPECT_EQ(texture->reservedStatusB(), -1);
    EXPECT_EQ(texture->reservedStatusC(), 0);
    // The image is still held after commit, and goes only with releaseImage.
    ASSERT_NE(texture->image, nullptr);
    EXPECT_EQ(texture->releaseImage(), 0);
    EXPECT_EQ(texture->image, nullptr);
    // Releasing again finds no image and still answers 0, so callers may repeat it.
    EXPECT_EQ(texture->releaseImage(), 0);
}

} // namespace
