/*
 * Turns a binary mesh file into a filled geometry, refusing data whose counts do not match its
 * size. The two counts come first, then the index and vertex streams, then a flag that picks
 * either second texture coordinates or skin records. All reads pass through one checked reader,
 * whose count of remaining bytes is the shared state, so the order of the reads is the file
 * format. Skin joints are looked up by name in the actor's node tree, which must therefore be
 * built beforehand. Reordering and level-of-detail building run last, on complete streams.
 */
#include "engine/graph/MeshFile.h"

#include "engine/scene/SceneHandler.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace QXE
{

namespace
{

// Streams are filled by copying raw bytes into the vectors, so any padding in these types would
// shift every element after the first.
static_assert(sizeof(Vector3D) == 12 && sizeof(TexCoord) == 8, "streams read as packed floats");

// Reads from the file's start and knows how many bytes remain, so every count is checked
// against the data before anything is allocated.
class CheckedReader
{
public:
    // An empty file or a negative size counts as 0 bytes, so the first real read fails.
    explicit CheckedReader(File& f)
        : file(f), remaining(f.size() > 0 ? static_cast<std::uint64_t>(f.size()) : 0)
    {
    }

    bool holds(std::uint64_t bytes) const { return bytes <= remaining; }
    bool take(void* destination, std::uint64_t bytes)
    {
        // Zero bytes succeed without touching the file; an empty vector may hand over a null
        // pointer here.
        if (bytes == 0)
            return true;
        if (!holds(bytes) || file.read(destination, 1, bytes) != bytes)
            return false;
        remaining -= bytes;
        return true;
    }
    template <typename T> bool takeValue(T& value) { return take(&value, sizeof value); }
    template <typename T> bool takeStream(std::vector<T>& stream, std::uint64_t count)
    {
        // The check precedes the resize, so a huge count in a small file fails without allocating.
        // The product is 64-bit and cannot overflow for the 32-bit counts used here.
        if (!holds(count * sizeof(T)))
            return false;
        stream.resize(count);
        return take(stream.data(), count * sizeof(T));
    }

private:
    File& file;
    std::uint64_t remaining;
};

// Both numbers are always passed; a format with one placeholder ignores the second. Text beyond
// 159 characters is cut off.
std::string describe(const char* format, std::uint64_t a, std::uint64_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

bool readSkin(CheckedReader& in, Mesh3& g, Actor* actor, std::uint32_t vertexCount, std::string& fault)
{
    // Each record holds at least its 4-byte influence count, so this is the smallest possible
    // size: 1000 vertices need 4000 bytes. It bounds the allocations below.
    if (!in.holds(4ull * vertexCount))
    {
        fault = describe("%llu skin records do not fit in the file", vertexCount);
        return false;
    }
    // Influences a record does not fill keep weight 0 and joint 0.
    g.jointWeights.assign(vertexCount, {0.0f, 0.0f, 0.0f, 0.0f});
    g.jointIndices.assign(vertexCount, {0, 0, 0, 0});
    // Joint numbers are known only once all names are read, so each influence first remembers its
    // node, four places per vertex.
    std::vector<Node*> slots(4ull * vertexCount, nullptr);
    std::set<Node*> joints;
    Node* root = actor ? actor->root.get() : nullptr;
    char name[maxJointNameLength + 1];
    for (std::uint32_t v = 0; v < vertexCount; ++v)
    {
        std::uint32_t n = 0;
        if (!in.takeValue(n))
            return (fault = describe("skin record of vertex %llu is cut short", v)), false;
        if (n > maxInfluences)
            return (fault = describe("vertex %llu has %llu influences", v, n)), false;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            std::uint32_t length = 0;
            float weight = 0.0f;
            if (!in.takeValue(length))
                return (fault = describe("skin record of vertex %llu is cut short", v)), false;
            if (length > maxJointNameLength)
                return (fault = describe("joint name of %llu bytes at vertex %llu", length, v)), false;
            std::fill(std::begin(name), std::end(name), '\0');
            if (!in.take(name, length) || !in.takeValue(weight))
                return (fault = describe("skin record of vertex %llu is cut short", v)), false;
            // A joint the actor lacks (or a skin without an actor) weighs 0 and names joint 0,
            // so the joint matrices never meet a missing joint.
            Node* joint = root ? root->findByName(std::string(name, length)) : nullptr;
            // The name and weight are already consumed at this point, so skipping the joint leaves
            // the reader at the next influence.
            if (!joint)
                continue;
            slots[4ull * v + k] = joint;
            g.jointWeights[v][k] = weight;
            joints.insert(joint);
            if (joints.size() > maxJoints)
                return (fault = describe("more than %llu distinct joints", maxJoints)), false;
        }
    }
    // The set drops duplicates and sorts by pointer, so joint numbers follow neither the file nor
    // the tree. They are valid only together with this list.
    g.jointNodes.assign(joints.begin(), joints.end());
    for (std::size_t s = 0; s < slots.size(); ++s)
    {
        // Place 9 belongs to vertex 2, influence 1. Null places are not in the list and get joint
        // 0.
        const auto found = std::find(g.jointNodes.begin(), g.jointNodes.end(), slots[s]);
        g.jointIndices[s / 4][s % 4] =
            slots[s] ? static_cast<std::uint8_t>(found - g.jointNodes.begin()) : static_cast<std::uint8_t>(0);
    }
    return true;
}

} // namespace

bool readMeshFile(SceneHandler& handler, Mesh3& g, Actor* actor, File& file, std::string& fault)
{
    CheckedReader in(file);
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    if (!in.takeValue(vertexCount) || !in.takeValue(indexCount))
        return (fault = "the counts are cut short"), false;
    if (indexCount % 3 != 0)
        return (fault = describe("index count %llu is no multiple of 3", indexCount)), false;
    // A vertex takes 44 bytes: three 12-byte vectors and one 8-byte texture coordinate. The last 4
    // are the skin flag, so 3 vertices and 3 indices need 6 + 132 + 4 = 142 bytes.
    const std::uint64_t blocks = 2ull * indexCount + 44ull * vertexCount + 4;
    if (!in.holds(blocks))
        return (fault = describe("%llu vertices and %llu indices do not fit in the file", vertexCount,
                                 indexCount)),
               false;

    const bool read = in.takeStream(g.indices, indexCount) && in.takeStream(g.positions, vertexCount) &&
                      in.takeStream(g.normals, vertexCount) && in.takeStream(g.tangents, vertexCount) &&
                      in.takeStream(g.texCoords[0], vertexCount);
    std::uint32_t skinned = 0;
    if (!read || !in.takeValue(skinned))
        return (fault = "a block is cut short"), false;
    // Later steps use indices as vertex numbers without checking, so a bad one has to be caught
    // here. With no vertices, any index fails.
    for (std::size_t k = 0; k < g.indices.size(); ++k)
        if (g.indices[k] >= vertexCount)
            return (fault = describe("index %llu names vertex %llu past the last", k, g.indices[k])), false;

    if (skinned == 0)
    {
        // This block is not part of the size computed above; takeStream checks it separately.
        if (!in.takeStream(g.texCoords[1], vertexCount))
            return (fault = "the second texture coordinates are cut short"), false;
    }
    else if (!readSkin(in, g, actor, vertexCount, fault))
        return false;

    // Reordering renumbers the vertices, so it comes after all streams are read and before the
    // levels of detail are built from them.
    if (handler.sceneId == SCENE_3 || handler.sceneId == SCENE_31)
        g.optimizeVertexCache();
    g.buildLod(handler.files, 100.0f);
    return true;
}

} // namespace QXE
