/*
 * Writes mesh records to bytes with the scene generator's writer, loads them through the handler
 * and compares the result with the record. Damaged variants of the same bytes must give no
 * geometry, a note naming the file and no entry in the cache. The fixture supplies a scratch
 * folder, the handler and the collected notes, which tests clear before provoking a new one.
 * Joints are stored by name in the file, so loading a skinned mesh also needs an actor whose nodes
 * carry those names.
 */
#include "engine/graph/MeshFile.h"

#include "engine/graph/Mesh.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/MeshWriter.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

using scenegen::Influence;
using scenegen::MeshRecord;

namespace
{

// Five vertices and three triangles: an odd index count, so every float block after the
// indices starts off a four-byte boundary.
MeshRecord rigidMesh()
{
    MeshRecord m;
    for (int v = 0; v < 5; ++v)
    {
        const float f = static_cast<float>(v);
        m.positions.push_back({f, 2.0f * f, -f});
        m.normals.push_back({0.0f, 1.0f, f});
        m.tangents.push_back({1.0f, f, 0.0f});
        m.texCoords0.push_back({f * 0.25f, 1.0f - f * 0.25f});
        m.texCoords1.push_back({f, -f});
    }
    // Nine 16-bit indices take 18 bytes. The largest, 4, is the last valid one for five vertices.
    m.indices = {0, 1, 2, 2, 1, 3, 3, 4, 0};
    return m;
}

// Covers the influence cases in one mesh: a single joint, two joints, none, a name no actor here
// has (ghost), and one joint listed twice for the same vertex.
MeshRecord skinnedMesh()
{
    MeshRecord m = rigidMesh();
    m.texCoords1.clear();
    m.skinned = true;
    m.influences = {{{"hip", 1.0f}},
                    {{"hip", 0.5f}, {"knee", 0.5f}},
                    {},
                    {{"knee", 0.25f}, {"ghost", 0.5f}, {"foot", 0.25f}},
                    {{"foot", 0.1f}, {"knee", 0.2f}, {"hip", 0.3f}, {"foot", 0.4f}}};
    return m;
}

// hip -> knee -> foot below a root.
std::unique_ptr<QXE::Actor> leggedActor()
{
    auto actor = std::make_unique<QXE::Actor>("walker");
    actor->root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, actor.get());
    // A node built with a parent is owned by that parent, so the bare new needs no delete; the
    // root has no parent and is held by the actor.
    auto* hip = new QXE::Node("hip", QXE::PLAIN_NODE, actor->root.get(), actor.get());
    auto* knee = new QXE::Node("knee", QXE::PLAIN_NODE, hip, actor.get());
    new QXE::Node("foot", QXE::PLAIN_NODE, knee, actor.get());
    return actor;
}

// Reads each element as N floats in a row, so T must start with them and have no padding in
// between. Equality is exact, since loading should not change a bit of the values.
template <typename T, std::size_t N>
void expectStream(const std::vector<T>& read, const std::vector<std::array<float, N>>& written)
{
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        const float* r = reinterpret_cast<const float*>(&read[i]);
        for (std::size_t k = 0; k < N; ++k)
            EXPECT_EQ(r[k], written[i][k]) << i << "," << k;
    }
}

// Overwrites four bytes in the machine's own byte order; the caller must keep at + 4 within the
// string. The tests use it on the vertex count at offset 0 and the index count at offset 4.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

class MeshFile : public enginetest::SceneFolder
{
protected:
    // Replaces the file, then asks for it by name. A name that has loaded once is answered from
    // the cache, so only names whose loads failed can be reused with new bytes.
    QXE::Mesh3* load(const std::string& name, const std::string& bytes, QXE::Actor* actor = nullptr)
    {
        write("meshes/" + name, bytes);
        return handler.loadMesh("meshes/" + name, nullptr, actor);
    }
};

} // namespace

TEST_F(MeshFile, RigidRoundTrip)
{
    const MeshRecord written = rigidMesh();
    QXE::Mesh3* g = load("rock.mesh", scenegen::meshBytes(written));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, "meshes/rock.mesh");
    EXPECT_EQ(g->indices, written.indices);
    expectStream(g->positions, written.positions);
    expectStream(g->normals, written.normals);
    expectStream(g->tangents, written.tangents);
    expectStream(g->texCoords[0], written.texCoords0);
    expectStream(g->texCoords[1], written.texCoords1);
    EXPECT_FALSE(g->isSkinned());
    EXPECT_TRUE(g->jointWeights.empty());
    // Its level of detail is computed and written beside it.
    EXPECT_TRUE(std::filesystem::exists(folder / "meshes/rock.mesh.lod"));
    EXPECT_EQ(handler.meshGeometries.size(), 1u);
    EXPECT_TRUE(os.notes.empty() || !os.noted("not loaded"));
}

TEST_F(MeshFile, SkinnedRoundTripNamesTheActorsJoints)
{
    const auto actor = leggedActor();
    const MeshRecord written = skinnedMesh();
    QXE::Mesh3* g = load("legs.mesh", scenegen::meshBytes(written), actor.get());
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->isSkinned());
    EXPECT_TRUE(g->texCoords[1].empty());
    expectStream(g->positions, written.positions);
    // Compared as a set, as the order of jointNodes is not part of the check; the lambda below
    // likewise goes through the node's name and not its index.
    std::set<std::string> joints;
    for (QXE::Node* j : g->jointNodes)
        joints.insert(j->name);
    EXPECT_EQ(joints, (std::set<std::string>{"hip", "knee", "foot"}));

    const auto jointName = [&](std::size_t v, std::size_t k)
    { return g->jointNodes[g->jointIndices[v][k]]->name; };
    EXPECT_EQ(jointName(0, 0), "hip");
    EXPECT_EQ(g->jointWeights[0], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(jointName(1, 1), "knee");
    EXPECT_EQ(g->jointWeights[2], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    // A joint the actor lacks weighs nothing and names joint 0.
    EXPECT_EQ(g->jointWeights[3], (std::array<float, 4>{0.25f, 0.0f, 0.25f, 0.0f}));
    // The remaining weights are not scaled up to fill the gap: vertex 3 keeps 0.25 + 0.25 = 0.5,
    // and foot stays in slot 2.
    EXPECT_EQ(g->jointIndices[3][1], 0);
    EXPECT_EQ(jointName(3, 2), "foot");
    EXPECT_EQ(jointName(4, 3), "foot");
    // The second foot entry keeps its own slot and weight; it is not merged with the 0.1 in slot
    // 0.
    EXPECT_EQ(g->jointWeights[4][3], 0.4f);

    // Without an actor nothing is found: every influence weighs 0 and names joint 0.
    QXE::Mesh3* loose = load("loose.mesh", scenegen::meshBytes(written));
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->jointNodes.empty());
    for (std::size_t v = 0; v < 5; ++v)
    {
        EXPECT_EQ(loose->jointWeights[v], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(loose->jointIndices[v], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
    // Nothing is compared here: the call only has to cope with a skinned mesh that has no joint
    // nodes.
    loose->updateJointMatrices();
}

TEST_F(MeshFile, EmptyMeshAndTheGeometryCache)
{
    MeshRecord empty;
    // Zero vertices and indices are a valid file, which yields an empty geometry and not a null
    // pointer.
    QXE::Mesh3* none = load("empty.mesh", scenegen::meshBytes(empty));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->positions.empty());
    EXPECT_TRUE(none->lodIndices.empty());

    const std::string bytes = scenegen::meshBytes(rigidMesh());
    QXE::Mesh3* first = load("rock.mesh", bytes);
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(handler.loadMesh("meshes/rock.mesh", nullptr, nullptr), first);
    EXPECT_EQ(first->useCount, 2);
    // One name each for empty.mesh and rock.mesh; the repeated load added a use, not a name.
    EXPECT_EQ(handler.factories.geometryNames.size(), 2u);

    // A missing file is no fault: no geometry and no note.
    os.notes.clear();
    EXPECT_EQ(handler.loadMesh("meshes/lod/rock.mesh", nullptr, nullptr), nullptr);
    EXPECT_TRUE(os.notes.empty());

    // The primary folder comes first, the data folder after it; each is read once.
    handler.dataPath = "scene/";
    handler.primaryMeshPath = "primary/";
    // tree.mesh exists in both folders and bush.mesh in the data folder only. The name of the
    // loaded geometry tells which folder it came from.
    write("scene/meshes/tree.mesh", bytes);
    write("scene/meshes/bush.mesh", bytes);
    write("primary/meshes/tree.mesh", bytes);
    QXE::Mesh3* tree = handler.loadMesh("meshes/tree.mesh", nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->name, "primary/meshes/tree.mesh");
    QXE::Mesh3* bush = handler.loadMesh("meshes/bush.mesh", nullptr, nullptr);
    ASSERT_NE(bush, nullptr);
    EXPECT_EQ(bush->name, "scene/meshes/bush.mesh");
    EXPECT_EQ(handler.loadMesh("meshes/tree.mesh", nullptr, nullptr), tree);
    EXPECT_EQ(handler.loadMesh("meshes/bush.mesh", nullptr, nullptr), bush);
    EXPECT_EQ(bush->useCount, 2);
}

TEST_F(MeshFile, NamesLeavingTheFolderAreRefused)
{
    // A well-formed mesh really lies at this place, so a null result for the two paths that lead
    // to it comes from the refusal and not from a missing or broken file.
    write("outside.mesh", scenegen::meshBytes(rigidMesh()));
    for (const char* path : {"meshes/../outside.mesh", "/etc/passwd", "..\\outside.mesh"})
    {
        os.notes.clear();
        EXPECT_EQ(handler.loadMesh(path, nullptr, nullptr), nullptr) << path;
        EXPECT_TRUE(os.noted("leaves the scene folder")) << path;
    }
}

TEST_F(MeshFile, EveryShortenedFileIsRejected)
{
    const auto actor = leggedActor();
    for (const MeshRecord& record : {rigidMesh(), skinnedMesh()})
    {
        const std::string bytes = scenegen::meshBytes(record);
        // Tries each proper prefix, from the empty file to one byte short. None may load, so the
        // last byte of the format has to be required as well.
        for (std::size_t length = 0; length < bytes.size(); ++length)
        {
            SCOPED_TRACE(length);
            os.notes.clear();
            // The same name is reused for all lengths, which works only because a failed load
            // leaves nothing in the cache.
            EXPECT_EQ(load("cut.mesh", bytes.substr(0, length), actor.get()), nullptr);
            EXPECT_TRUE(os.noted("meshes/cut.mesh")) << (os.notes.empty() ? "" : os.notes[0]);
        }
    }
    EXPECT_TRUE(handler.meshGeometries.empty());
}

TEST_F(MeshFile, CorruptedCountsAreRejected)
{
    const auto actor = leggedActor();
    const std::string rigid = scenegen::meshBytes(rigidMesh());

    MeshRecord fiveInfluences = skinnedMesh();
    fiveInfluences.influences[1] = {
        {"hip", 0.2f}, {"hip", 0.2f}, {"hip", 0.2f}, {"knee", 0.2f}, {"foot", 0.2f}};
    MeshRecord longName = skinnedMesh();
    longName.influences[0] = {{std::string(512, 'j'), 1.0f}};
    MeshRecord longestName = skinnedMesh();
    // The limit is 511 bytes. This name belongs to no joint of the actor, yet the file loads,
    // since an unknown joint merely weighs nothing.
    longestName.influences[0] = {{std::string(511, 'j'), 1.0f}};

    // 33 distinct joints the actor has.
    auto crowd = leggedActor();
    MeshRecord manyJoints = skinnedMesh();
    for (int j = 0; j < 33; ++j)
        new QXE::Node("j" + std::to_string(j), QXE::PLAIN_NODE, crowd->root.get(), crowd.get());
    for (std::size_t v = 0; v < 5; ++v)
        manyJoints.influences[v].clear();
    // Four influences a vertex over five vertices name at most 20 joints: 33 need more vertices.
    MeshRecord wide;
    // Nine vertices have 36 slots; the second loop condition stops at 33, so the last vertex names
    // j32 alone. That is one joint more than the 32 matrices a geometry holds.
    for (int v = 0; v < 9; ++v)
    {
        wide.positions.push_back({0, 0, 0});
        wide.normals.push_back({0, 0, 0});
        wide.tangents.push_back({0, 0, 0});
        wide.texCoords0.push_back({0, 0});
        std::vector<Influence> influences;
        for (int k = 0; k < 4 && 4 * v + k < 33; ++k)
            influences.push_back({"j" + std::to_string(4 * v + k), 0.25f});
        wide.influences.push_back(influences);
    }
    wide.skinned = true;
    manyJoints = wide;

    std::string hugeV = rigid;
    put32(hugeV, 0, 0xFFFFFFFFu);
    std::string hugeI = rigid;
    // 0xFFFFFFF0 is a multiple of 3, so the count passes that rule and has to be caught by its
    // size.
    put32(hugeI, 4, 0xFFFFFFF0u);
    std::string notTriangles = rigid;
    // Seven is less than the nine indices present, so the data is long enough and divisibility by
    // 3 is what fails.
    put32(notTriangles, 4, 7);
    MeshRecord indexAtV = rigidMesh();
    // Valid indices for five vertices are 0 to 4, so 5 is the first one out of range.
    indexAtV.indices[7] = 5;

    const struct
    {
        const char* what;
        std::string bytes;
        QXE::Actor* actor;
    } cases[] = {
        {"huge V", hugeV, nullptr},
        {"huge I", hugeI, nullptr},
        {"I no multiple of 3", notTriangles, nullptr},
        {"index equal to V", scenegen::meshBytes(indexAtV), nullptr},
        {"5 influences", scenegen::meshBytes(fiveInfluences), actor.get()},
        {"512-byte name", scenegen::meshBytes(longName), actor.get()},
        {"33 joints", scenegen::meshBytes(manyJoints), crowd.get()},
    };
    for (const auto& c : cases)
    {
        // Without this, a note from the previous case, which used the same file name, would
        // satisfy the check below.
        os.notes.clear();
        EXPECT_EQ(load("bad.mesh", c.bytes, c.actor), nullptr) << c.what;
        EXPECT_TRUE(os.noted("meshes/bad.mesh")) << c.what;
    }
    EXPECT_TRUE(handler.meshGeometries.empty());
    // The longest name that fits still reads.
    EXPECT_NE(load("long.mesh", scenegen::meshBytes(longestName), actor.get()), nullptr);
}
