/*
 * Checks how an Actor computes its bounds and how SceneHandler::finishActor gives pending meshes
 * their geometry and materials. The bounds tests build node trees by hand and place nodes through
 * their world matrices. The finishActor tests write mesh and material files into a scene folder,
 * describe the meshes in PendingMesh records and inspect the result. finishActor takes ownership
 * of the actor, so these tests keep raw pointers from before the move to look at it afterwards.
 */
#include "engine/graph/Actor.h"

#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/MeshWriter.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace
{

// Builds a node under the parent, which holds it among its children, so callers never delete the
// result. The position goes straight into row 3 of the world matrix, the translation, so the
// bounds tests need no matrix update first.
QXE::Node* nodeAt(QXE::Actor& actor, QXE::Node* parent, const std::string& name, std::int32_t type, float x,
                  float y, float z)
{
    auto* node = new QXE::Node(name, type, parent, &actor);
    node->worldMatrix(3, 0) = x;
    node->worldMatrix(3, 1) = y;
    node->worldMatrix(3, 2) = z;
    return node;
}

// A quad skinned to joints named j0 .. j19, each triangle of a strip leaning on two of them.
scenegen::MeshRecord skinnedStrip(int joints)
{
    scenegen::MeshRecord m;
    m.skinned = true;
    // Vertex v leans half on joint v and half on the next one, wrapping at the end. With 20 joints
    // there are 22 vertices, and vertex 19 leans on j19 and j0.
    for (int v = 0; v < joints + 2; ++v)
    {
        const float f = static_cast<float>(v);
        m.positions.push_back({f, static_cast<float>(v % 2), 0.0f});
        m.normals.push_back({0, 0, 1});
        m.tangents.push_back({1, 0, 0});
        m.texCoords0.push_back({f, 0});
        m.influences.push_back(
            {{"j" + std::to_string(v % joints), 0.5f}, {"j" + std::to_string((v + 1) % joints), 0.5f}});
    }
    // Triangle t uses vertices t to t + 2 and so touches four joints in a row: triangle 0 needs j0
    // to j3. This overlap is what forces neighbouring palettes to share joints.
    for (int t = 0; t < joints; ++t)
        m.indices.insert(m.indices.end(), {static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t + 1),
                                           static_cast<std::uint16_t>(t + 2)});
    return m;
}

// Scene folder with two empty material files for the finishActor tests. Those tests look at which
// material a mesh receives, not at what it contains, so empty files are enough. The name stone2
// matters: it is the second material expected for an actor with a shader track.
class Actors : public enginetest::SceneDataFolder
{
protected:
    void SetUp() override
    {
        SceneDataFolder::SetUp();
        write("scene/materials/stone", "");
        write("scene/materials/stone2", "");
    }
    // A rigid triangle.
    std::string triangle()
    {
        scenegen::MeshRecord m;
        m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.normals = m.tangents = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        m.texCoords0 = m.texCoords1 = {{0, 0}, {1, 0}, {0, 1}};
        m.indices = {0, 1, 2};
        return scenegen::meshBytes(m);
    }
};

} // namespace

// The expected box is the centre of the included points plus or minus (half extent + 0.1) * 1.2.
// For z the points run from -4 to 0, so the centre is -2, the half extent 2 and the minimum -2 -
// 2.1 * 1.2 = -4.52.
TEST(EngineActorBounds, IncludesMovingOrFarNodes)
{
    QXE::Actor actor("crate");
    actor.root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, &actor);
    QXE::Node* root = actor.root.get();
    nodeAt(actor, root, "near", QXE::PLAIN_NODE, 0.5f, 0.0f, 0.0f);  // within 1: out
    nodeAt(actor, root, "still", QXE::MESH_NODE, 2.0f, 0.0f, 0.0f);  // a still mesh: out
    nodeAt(actor, root, "lamp", QXE::LIGHT, 0.0f, 3.0f, 0.0f);       // not a mesh: in
    nodeAt(actor, root, "tagBB", QXE::MESH_NODE, 0.0f, 0.0f, -4.0f); // "BB": in
    // Differs from the "still" mesh in having a position track, and that alone brings it into the
    // box. It supplies the lowest y, -2.
    QXE::Node* moving = nodeAt(actor, root, "moving", QXE::MESH_NODE, 0.0f, -2.0f, 0.0f);
    moving->positionTrack = std::make_unique<QXE::TrackNode>();
    actor.computeBounds();
    // What the margins leave of an axis without extent: 0.12 on either side. All included nodes
    // have x = 0, which also shows that the ones at 0.5 and 2 were left out.
    const float g = 0.1f * 1.2f;
    EXPECT_FLOAT_EQ(actor.bounds.minimum.x, -(0.0f + 0.1f) * 1.2f);
    EXPECT_FLOAT_EQ(actor.bounds.maximum.x, g);
    // y from -2 to 3: centre 0.5, half 2.5.
    EXPECT_FLOAT_EQ(actor.bounds.minimum.y, 0.5f - (2.5f + 0.1f) * 1.2f);
    EXPECT_FLOAT_EQ(actor.bounds.maximum.y, 0.5f + (2.5f + 0.1f) * 1.2f);
    EXPECT_FLOAT_EQ(actor.bounds.minimum.z, -2.0f - (2.0f + 0.1f) * 1.2f);

    // "track" actors take every node, near ones too; "cave" and "decal" ones still meshes.
    for (const char* name : {"race_track", "cave_wall", "decal_set"})
    {
        QXE::Actor other(name);
        other.root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, &other);
        nodeAt(other, other.root.get(), "near", QXE::MESH_NODE, 0.5f, 0.0f, 0.0f);
        nodeAt(other, other.root.get(), "still", QXE::MESH_NODE, 2.0f, 0.0f, 0.0f);
        other.computeBounds();
        if (std::string(name) == "race_track")
        {
            // The root at the origin, 0.5 and 2: centre 1, half 1.
            EXPECT_FLOAT_EQ(other.bounds.minimum.x, 1.0f - 1.1f * 1.2f);
            EXPECT_FLOAT_EQ(other.bounds.maximum.x, 1.0f + 1.1f * 1.2f);
        }
        else
        {
            // Only the mesh at 2 counts for these names, giving a box of no width around 2,
            // widened by 0.12 each way. Had the node at 0.5 been taken, the centre would have
            // moved to 1.25.
            EXPECT_FLOAT_EQ(other.bounds.minimum.x, 2.0f - g) << name;
            EXPECT_FLOAT_EQ(other.bounds.maximum.x, 2.0f + g) << name;
        }
    }
}

// An empty box is inside out, with its minimum at +emptyBoxExtent and its maximum at
// -emptyBoxExtent, so the first point added would replace both.
TEST(EngineActorBounds, NoIncludedPointKeepsTheEmptyBox)
{
    QXE::Actor actor("pebble");
    actor.computeBounds(); // no root: nothing happens
    EXPECT_EQ(actor.bounds.minimum.x, QXE::emptyBoxExtent);
    actor.root = std::make_unique<QXE::Node>("root", QXE::MESH_NODE, nullptr, &actor);
    // A stale value is planted so that the checks below prove computeBounds resets the box even
    // when no node is included.
    actor.bounds.minimum.set(1.0f, 1.0f, 1.0f);
    actor.computeBounds();
    for (float v : {actor.bounds.minimum.x, actor.bounds.minimum.y, actor.bounds.minimum.z})
        EXPECT_EQ(v, QXE::emptyBoxExtent);
    for (float v : {actor.bounds.maximum.x, actor.bounds.maximum.y, actor.bounds.maximum.z})
        EXPECT_EQ(v, -QXE::emptyBoxExtent);
}

TEST_F(Actors, FinishGivesGeometryAndMaterials)
{
    write("scene/meshes/rock.mesh", triangle());
    // Same bytes and file name in the lod folder. The full path differs, so this must become a
    // second geometry object.
    write("scene/meshes/lod/rock.mesh", triangle());
    for (bool shader : {false, true})
    {
        auto actor = std::make_unique<QXE::Actor>(shader ? "shaded" : "plain");
        actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
        if (shader)
            actor->shaderTrack = std::make_unique<QXE::TrackNode>();
        auto* mesh = new QXE::Mesh("rock_node", actor->root.get(), actor.get());
        // One record holds the parent node, the mesh to fill, its file name and its material name.
        // finishActor is expected to empty the list.
        std::vector<QXE::PendingMesh> pending{{actor->root.get(), mesh, "rock.mesh", "stone"}};
        QXE::Actor* filed = actor.get();
        handler.finishActor(std::move(actor), pending);
        EXPECT_TRUE(pending.empty());
        ASSERT_EQ(handler.actors.back().get(), filed);
        EXPECT_NE(mesh->fullGeometry, nullptr);
        EXPECT_EQ(mesh->geometry, mesh->fullGeometry);
        EXPECT_NE(mesh->lodGeometry, nullptr);
        EXPECT_NE(mesh->lodGeometry, mesh->fullGeometry);
        EXPECT_EQ(mesh->meshFile, "rock.mesh");
        ASSERT_NE(mesh->materials[0], nullptr);
        EXPECT_EQ(mesh->materials[0]->name, "stone");
        EXPECT_EQ(mesh->material, mesh->materials[0]);
        // A shader track makes the second slot use the material name with "2" appended; without
        // one, the slot repeats the first material.
        EXPECT_EQ(mesh->materials[1]->name, shader ? "stone2" : "stone");
    }
    // Both passes name the same files, so the second finds the geometry already loaded and raises
    // its count from 1 to 2 instead of reading it again.
    EXPECT_EQ(handler.meshGeometries.front()->useCount, 2);

    // An actor without a root is dropped; a stop leaves the records without geometry.
    std::vector<QXE::PendingMesh> none;
    handler.finishActor(std::make_unique<QXE::Actor>("rootless"), none);
    EXPECT_EQ(handler.actors.size(), 2u);
    // With running false, finishActor must leave the mesh without geometry or material. The mesh
    // is still read after the move, so this also relies on the handler keeping the actor.
    os.running = false;
    auto stopped = std::make_unique<QXE::Actor>("stopped");
    stopped->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, stopped.get());
    auto* late = new QXE::Mesh("late", stopped->root.get(), stopped.get());
    std::vector<QXE::PendingMesh> pending{{stopped->root.get(), late, "rock.mesh", "stone"}};
    handler.finishActor(std::move(stopped), pending);
    EXPECT_EQ(late->geometry, nullptr);
    EXPECT_EQ(late->material, nullptr);
}

// Twenty joints cannot fit one palette of sixteen, so the mesh must come back as two. Taken in
// order, triangles 0 to 12 use exactly j0 to j15, and triangles 13 to 19 need j13 to j19 plus j0
// to j2, ten joints.
TEST_F(Actors, SkinnedMeshSplitsIntoPalettesOfSixteen)
{
    write("scene/meshes/dancer.mesh", scenegen::meshBytes(skinnedStrip(20)));
    handler.jointPaletteSize = 16;
    auto actor = std::make_unique<QXE::Actor>("dancer");
    actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
    // The names must match those in the mesh's influences, since these nodes are the joints it
    // leans on.
    for (int j = 0; j < 20; ++j)
        new QXE::Node("j" + std::to_string(j), QXE::PLAIN_NODE, actor->root.get(), actor.get());
    auto* skin = new QXE::Mesh("skin", actor->root.get(), actor.get());
    // The offset, the track and the child below are markers: each replacement part must carry the
    // first two, and the child must survive the removal of its parent.
    skin->localMatrix(3, 1) = 7.0f;
    skin->positionTrack = std::make_unique<QXE::TrackNode>();
    new QXE::Node("attached", QXE::PLAIN_NODE, skin, actor.get());
    std::vector<QXE::PendingMesh> pending{{actor->root.get(), skin, "dancer.mesh", "stone"}};
    QXE::Actor* filed = actor.get();
    handler.finishActor(std::move(actor), pending);

    ASSERT_EQ(filed->meshes.size(), 2u);
    QXE::Mesh3* source = handler.meshGeometries.front().get();
    // Triangles are compared by corner positions because each part has its own vertex numbering. A
    // multiset keeps duplicates, so a triangle put into both parts would show up as well as a lost
    // one.
    std::multiset<std::array<float, 9>> triangles;
    for (QXE::Node* node : filed->meshes)
    {
        auto* part = static_cast<QXE::Mesh*>(node);
        EXPECT_EQ(part->name, part->geometry->name + "_node");
        EXPECT_EQ(part->parent, filed->root.get());
        EXPECT_EQ(part->localMatrix(3, 1), 7.0f);
        ASSERT_NE(part->positionTrack, nullptr);
        EXPECT_EQ(part->meshFile, "dancer.mesh");
        EXPECT_EQ(part->materials[0]->name, "stone");
        EXPECT_LE(part->geometry->jointNodes.size(), 16u);
        const QXE::Mesh3& g = *part->geometry;
        for (std::size_t t = 0; t < g.indices.size(); t += 3)
        {
            std::array<float, 9> tri{};
            for (std::size_t i = 0; i < 3; ++i)
            {
                const QXE::Vector3D& p = g.positions[g.indices[t + i]];
                tri[3 * i] = p.x;
                tri[3 * i + 1] = p.y;
                tri[3 * i + 2] = p.z;
            }
            triangles.insert(tri);
        }
    }
    // The name is built from the source file, the part's number and its joint count, here part 0
    // with a full palette of 16.
    EXPECT_EQ(filed->meshes[0]->name, "scene/meshes/dancer.mesh_0_joints_16_node");
    EXPECT_EQ(triangles.size(), source->indices.size() / 3);
    std::multiset<std::array<float, 9>> original;
    for (std::size_t t = 0; t < source->indices.size(); t += 3)
    {
        std::array<float, 9> tri{};
        for (std::size_t i = 0; i < 3; ++i)
        {
            const QXE::Vector3D& p = source->positions[source->indices[t + i]];
            tri[3 * i] = p.x;
            tri[3 * i + 1] = p.y;
            tri[3 * i + 2] = p.z;
        }
        // Corners are stored in index order, so a part that changed a triangle's winding or
        // starting corner would fail the comparison.
        original.insert(tri);
    }
    EXPECT_EQ(triangles, original);
    // The replaced node's child lives on under a replacement.
    EXPECT_NE(filed->root->findByName("attached"), nullptr);
    EXPECT_EQ(filed->root->findByName("skin"), nullptr);
}

// A mesh whose four joints fit one palette keeps its node, unlike the split case: the same pointer
// is renamed and becomes the last child of the root.
TEST_F(Actors, SkinnedMeshWithoutParentJoinsTheRoot)
{
    write("scene/meshes/dancer.mesh", scenegen::meshBytes(skinnedStrip(4)));
    auto actor = std::make_unique<QXE::Actor>("dancer");
    actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
    for (int j = 0; j < 4; ++j)
        new QXE::Node("j" + std::to_string(j), QXE::PLAIN_NODE, actor->root.get(), actor.get());
    // As the loader reads it: in no tree, kept among the actor's loose nodes.
    QXE::Mesh* skin = actor->place(std::make_unique<QXE::Mesh>("skin", nullptr, actor.get()), nullptr);
    // The null parent in the record is the case under test; finishActor has to choose the root
    // itself.
    std::vector<QXE::PendingMesh> pending{{nullptr, skin, "dancer.mesh", "stone"}};
    QXE::Actor* filed = actor.get();
    handler.finishActor(std::move(actor), pending);
    EXPECT_EQ(skin->name, "added skinned mesh");
    EXPECT_EQ(skin->parent, filed->root.get());
    EXPECT_EQ(filed->root->children.back().get(), skin);
    EXPECT_EQ(skin->geometry->jointNodes.size(), 4u);
}
