/*
 * Turns a loaded engine scene and the generated hall into the triangles of a data folder or an OBJ
 * file. A BakeScene must come first: its constructor sets up the engine's global OS object, loads
 * the scene and collects the meshes that the other functions walk. Static triangles are placed
 * once; dynamic ones come out both in object space and posed at a time t, through the same loops
 * over groups, skinned before rigid, so equal positions in both soups mean the same triangle. As
 * the OS object is shared, keep one BakeScene alive at a time.
 */
#include "tools/zarvex_bake/SceneBake.h"

#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "tools/scenegen/format/DravokScene.h"
#include "tools/zarvex_bake/DataWriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace zarvex
{
namespace
{

using QXE::Matrix4x4;

// Drops w without dividing by it, which holds for matrices that leave a point's w at 1.
Vec3 toVec3(const QXE::Vector4D& v)
{
    return {v.x, v.y, v.z};
}

Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 unit(const Vec3& a, const Vec3& fallback)
{
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return length > 0.0f ? Vec3{a[0] / length, a[1] / length, a[2] / length} : fallback;
}

Vec3 crossed(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// One corner of a geometry, as the data files keep it.
struct Corner
{
    Vec3 position, normal, tangent;
    std::array<float, 2> uv{0.0f, 0.0f};
};

// Corner k (0..2) of triangle t. A geometry without normals or tangents gets the face's normal
// and its first edge.
Corner cornerOf(const QXE::Mesh3& g, size_t t, int k)
{
    // Attributes are looked up by vertex and tested one by one, so a list that is too short falls
    // back for the missing vertices alone. Without texture coordinates uv stays at (0, 0). A
    // triangle without area gets (0, 1, 0) as its face normal.
    const size_t v = g.indices.at(3 * t + size_t(k));
    const auto at = [&](size_t i)
    {
        const QXE::Vector3D& p = g.positions.at(g.indices.at(3 * t + i));
        return Vec3{p.x, p.y, p.z};
    };
    const Vec3 a = at(0), b = at(1), c = at(2);
    const Vec3 faceTangent = unit(minus(b, a), {1, 0, 0});
    const Vec3 faceNormal = unit(crossed(minus(b, a), minus(c, a)), {0, 1, 0});
    Corner corner;
    const QXE::Vector3D& p = g.positions.at(v);
    corner.position = {p.x, p.y, p.z};
    corner.normal = v < g.normals.size() ? Vec3{g.normals[v].x, g.normals[v].y, g.normals[v].z} : faceNormal;
    corner.tangent =
        v < g.tangents.size() ? Vec3{g.tangents[v].x, g.tangents[v].y, g.tangents[v].z} : faceTangent;
    if (v < g.texCoords[0].size())
        corner.uv = {g.texCoords[0][v].u, g.texCoords[0][v].v};
    return corner;
}

// The corner moved by a row-vector matrix: the point with w 1, the directions with w 0 and
// renormalised, as the mesh update does it on the device.
Corner moved(const Corner& c, const Matrix4x4& m)
{
    // Starting from a copy carries uv over untouched. With w 0 the translation drops out of normal
    // and tangent; a direction the matrix flattens to zero keeps its old value.
    Corner out = c;
    out.position = toVec3(QXE::transform({c.position[0], c.position[1], c.position[2], 1.0f}, m));
    out.normal = unit(toVec3(QXE::transform({c.normal[0], c.normal[1], c.normal[2], 0.0f}, m)), c.normal);
    out.tangent =
        unit(toVec3(QXE::transform({c.tangent[0], c.tangent[1], c.tangent[2], 0.0f}, m)), c.tangent);
    return out;
}

void addCorners(TriangleSoup& soup, const Corner (&c)[3], uint32_t material)
{
    soup.triangles.push_back({c[0].position, c[1].position, c[2].position});
    for (const Corner& k : c)
    {
        soup.normals.push_back(k.normal);
        soup.tangents.push_back(k.tangent);
        soup.uvs.push_back(k.uv);
    }
    soup.materials.push_back(material);
}

// Every triangle of the mesh's geometry, each corner moved by the matrix the callback gives for
// it (by corner number within the mesh).
template <typename MatrixOf>
void addMesh(TriangleSoup& soup, const QXE::Mesh& mesh, uint32_t material, MatrixOf matrixOf)
{
    const QXE::Mesh3* g = mesh.geometry;
    if (!g)
        return;
    // The division drops an incomplete last triangle.
    const size_t triangles = g->indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t)
    {
        Corner c[3];
        // The callback gets the place in the index list, not the vertex index, because the
        // skinning values are read per corner.
        for (int k = 0; k < 3; ++k)
            c[k] = moved(cornerOf(*g, t, k), matrixOf(3 * t + size_t(k)));
        addCorners(soup, c, material);
    }
}

// The generated looks the scene's own meshes wear: sky meshes have no room.
uint32_t sceneMaterial(const QXE::Mesh& mesh)
{
    if (!mesh.room)
        return plaster;
    const std::string name = mesh.geometry ? mesh.geometry->name : std::string();
    return name.find("floor") != std::string::npos ? stoneFloor : brickWall;
}

constexpr uint32_t skinnedMaterial = wood;
constexpr uint32_t rigidMaterial = metal;

Matrix4x4 matrixAt(const std::vector<float>& list, size_t index)
{
    Matrix4x4 m;
    // Matrices lie end to end, 16 floats each: index 2 copies floats 32 to 47. The range is not
    // checked here, so the caller must pass an index below list.size() / 16.
    std::copy(list.begin() + std::ptrdiff_t(16 * index), list.begin() + std::ptrdiff_t(16 * index + 16), m.m);
    return m;
}

// The blend of a corner's four joint matrices by its weights.
Matrix4x4 skinMatrix(const std::vector<float>& jointMatrices, const float* weights,
                     const std::int32_t* joints)
{
    // Must begin as all zeros, since the weighted matrices are added up in it. Weights 0.75 and
    // 0.25 on translations of 0 and 4 give 1; weights not summing to 1 would scale the position. A
    // joint of weight 0 is read all the same, so its index has to be valid.
    Matrix4x4 m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int k = 0; k < 4; ++k)
    {
        const Matrix4x4 joint = matrixAt(jointMatrices, size_t(joints[k]));
        for (int i = 0; i < 16; ++i)
            m.m[i] += weights[k] * joint.m[i];
    }
    return m;
}

} // namespace

BakeScene::BakeScene(const std::string& readFolder, const std::string& sceneFile)
    : run(readFolder, readFolder, nullptr)
{
    QXE::currentOS = QXE::createOS("OPENCL DEVICE");
    handler.files = QXE::RunFolder(run);
    const int status = cvx::loadScene(handler, sceneFile);
    if (status != 0)
    {
        // The destructor does not run when a constructor throws, so the OS object has to be
        // released here.
        QXE::releaseOS(&QXE::currentOS);
        throw std::runtime_error("The engine did not load " + readFolder + "/" + sceneFile + " (status " +
                                 std::to_string(status) + ")");
    }
    collectSceneMeshes(handler, data);
}

BakeScene::~BakeScene()
{
    QXE::releaseOS(&QXE::currentOS);
}

DataCounts BakeScene::counts() const
{
    return {data.staticTriangleCount, data.dynamicTriangleCount};
}

TriangleSoup staticTriangles(const BakeScene& scene)
{
    // The generated part has exactly the requested number of triangles, so the scene's own meshes
    // begin at that index.
    TriangleSoup soup = makeStaticGeometry(size_t(RaytraceSceneData::datasetStaticTriangles),
                                           scenegen::DravokScene().cameraKeys());
    // Static meshes stand where rooms.txt puts them: only room meshes get that as their world matrix.
    for (const QXE::Mesh* mesh : tracedStaticMeshes(scene.handler))
        addMesh(soup, *mesh, sceneMaterial(*mesh), [&](size_t) { return mesh->localMatrix; });
    if (soup.size() != size_t(scene.data.staticTriangleCount))
        throw std::runtime_error("The static triangles (" + std::to_string(soup.size()) +
                                 ") disagree with the bridge's count (" +
                                 std::to_string(scene.data.staticTriangleCount) + ")");
    return soup;
}

TriangleSoup dynamicObjectTriangles(const BakeScene& scene)
{
    TriangleSoup soup;
    const Matrix4x4 identity;
    for (const DynamicGroup& group : scene.data.groups)
    {
        for (const DynamicMeshEntry& entry : group.skinned)
            addMesh(soup, *entry.mesh, skinnedMaterial, [&](size_t) { return identity; });
        for (const DynamicMeshEntry& entry : group.rigid)
            addMesh(soup, *entry.mesh, rigidMaterial, [&](size_t) { return identity; });
    }
    return soup;
}

TriangleSoup dynamicPosedTriangles(BakeScene& scene, std::uint32_t t)
{
    std::vector<float> jointMatrices, rigidTransforms, weights;
    std::vector<std::int32_t> joints;
    animateSceneMeshes(scene.handler, scene.data, t, jointMatrices, rigidTransforms);
    appendSkinningValues(scene.data, weights, joints);

    TriangleSoup soup;
    // Skinning values run on through the skinned meshes of all groups, so the lambda adds the
    // corners of the meshes before. After a first mesh of 10 triangles this is 30, and corner 2 of
    // the second mesh reads four weights and joints from 4 * 32 = 128.
    size_t skinnedCorner = 0;
    size_t rigid = 0;
    for (const DynamicGroup& group : scene.data.groups)
    {
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            addMesh(soup, *entry.mesh, skinnedMaterial,
                    [&](size_t corner)
                    {
                        const size_t record = 4 * (skinnedCorner + corner);
                        return skinMatrix(jointMatrices, &weights.at(record), &joints.at(record));
                    });
            // Has to follow addMesh, whose callback still reads the old value through the
            // reference. triangleCount must agree with the geometry, or later meshes take the
            // wrong weights.
            skinnedCorner += 3 * size_t(entry.triangleCount);
        }
        for (const DynamicMeshEntry& entry : group.rigid)
        {
            // One matrix per rigid mesh, in the order of this walk; the counter runs on across
            // groups.
            const Matrix4x4 world = matrixAt(rigidTransforms, rigid++);
            addMesh(soup, *entry.mesh, rigidMaterial, [&](size_t) { return world; });
        }
    }
    return soup;
}

void bakeDataFolder(BakeScene& scene, const std::string& folder)
{
    DataFolderContents contents;
    contents.triangles = staticTriangles(scene);
    // Taken before the dynamic triangles are appended to the same soup, so it marks where they
    // start.
    contents.staticCount = contents.triangles.size();
    contents.triangles.append(dynamicPosedTriangles(scene, 0));
    contents.dynamicSource = dynamicObjectTriangles(scene);
    writeDataFolder(folder, contents);
}

void writeObj(BakeScene& scene, std::uint32_t t, const std::string& path)
{
    TriangleSoup all = staticTriangles(scene);
    all.append(dynamicPosedTriangles(scene, t));

    Matrix4x4 world;
    float fov = 0.0f;
    QXE::Vector3D focus;
    // Milliseconds become whole steps of the camera's time: with a multiplier of 0.5, t = 101
    // evaluates at 50.
    scene.handler.evaluateCamera(unsigned(std::trunc(float(t) * scene.handler.animationMultiplier)), world,
                                 fov, focus);
    std::ofstream out(path, std::ios::trunc);
    char line[160];
    // The camera of that time, for a renderer given the same view: eye, viewing direction (the
    // camera's -z), up, vertical field of view in degrees.
    std::snprintf(line, sizeof line, "# camera %.7g %.7g %.7g  %.7g %.7g %.7g  %.7g %.7g %.7g  %.7g\n",
                  world(3, 0), world(3, 1), world(3, 2), -world(2, 0), -world(2, 1), -world(2, 2),
                  world(1, 0), world(1, 1), world(1, 2), fov);
    out << "# The path tracer's triangles at " << t << " ms\n" << line;
    for (const Triangle& tri : all.triangles)
        for (const Vec3* v : {&tri.a, &tri.b, &tri.c})
        {
            std::snprintf(line, sizeof line, "v %.7g %.7g %.7g\n", (*v)[0], (*v)[1], (*v)[2]);
            out << line;
        }
    // OBJ counts vertices from 1, and each triangle wrote three of its own: triangle 2 becomes f 7
    // 8 9.
    for (size_t i = 0; i < all.size(); ++i)
        out << "f " << 3 * i + 1 << ' ' << 3 * i + 2 << ' ' << 3 * i + 3 << '\n';
    // A failed open or an earlier failed write leaves the stream's error state set, so this one
    // test covers them too.
    if (!out.flush())
        throw std::runtime_error("Cannot write " + path);
}

} // namespace zarvex
