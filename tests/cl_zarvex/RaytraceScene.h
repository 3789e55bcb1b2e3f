#pragma once

#include "engine/graph/Actor.h"
#include "engine/graph/Mesh.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector4D.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QXE
{

class SceneHandler;

struct Ray
{
    Ray();
    Ray(const Vector4D& rayOrigin, const Vector4D& rayDirection);

    Vector4D origin;
    Vector4D direction;
};

// The path tracer's camera math; float32 throughout, row vectors (v x M).
Matrix4x4 perspectiveMatrix(float fovDegrees, float aspect, float nearZ, float farZ);
Matrix4x4 lookAtMatrix(const Vector4D& eye, const Vector4D& target, const Vector4D& up);
// w = 0.
Vector4D cross(const Vector4D& a, const Vector4D& b);
Vector4D operator-(const Vector4D& a, const Vector4D& b);
Vector4D operator/(const Vector4D& v, float s);
Vector4D negateXYZ(const Vector4D& v);
// All four components divided by the four-component length.
Vector4D normalize(const Vector4D& v);
// The ordinary product A x B.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
// v x M.
Vector4D transform(const Vector4D& v, const Matrix4x4& m);
// Rows (a b c), (d e f), (g h i).
float determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i);
float determinant(const Matrix4x4& m);
// A singular matrix (determinant exactly 0) comes back unchanged.
Matrix4x4 inverse(const Matrix4x4& m);

} // namespace QXE

// One traced mesh of an actor and where its triangles sit in the global numbering.
struct DynamicMeshEntry
{
    QXE::Mesh* mesh = nullptr;
    std::int32_t firstTriangle = 0;
    std::int32_t triangleCount = 0;
};

// One traced actor: its skinned meshes, then its rigid ones.
struct DynamicGroup
{
    QXE::Actor* actor = nullptr;
    std::vector<DynamicMeshEntry> skinned;
    std::vector<DynamicMeshEntry> rigid;
    std::int32_t firstTriangle = 0;
    std::int32_t triangleCount = 0;
};

// The numbering of the animated triangles after the static ones.
struct RaytraceSceneData
{
    // Procedural static triangles of the data set, before the scene's own room and sky meshes.
    static constexpr std::int32_t datasetStaticTriangles = 409087;

    std::string dataFolder = "/media/desktop/qxe_benchmarkdata";
    std::string sceneFile = "scene_dravok.xml";
    std::int32_t triangleBase = 0;
    std::int32_t staticTriangleCount = 0;
    std::int32_t firstDynamicTriangle = 0;
    std::int32_t dynamicTriangleCount = 0;
    std::int32_t skinnedMeshCount = 0;
    std::int32_t rigidMeshCount = 0;
    std::int32_t skinnedTriangleCount = 0;
    std::int32_t rigidTriangleCount = 0;
    std::vector<DynamicGroup> groups;
};

struct RaytraceCamera
{
    RaytraceCamera();

    void setPerspective(float fovDegrees, float aspect, float nearZ, float farZ);
    // From cameraToWorld, view and projection.
    void updateCornerRays();

    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    float near = 0.0f;
    float far = 0.0f;
    QXE::Matrix4x4 cameraToWorld;
    QXE::Matrix4x4 view;
    QXE::Matrix4x4 projection;
    // Top left, top right, bottom left, bottom right.
    QXE::Ray cornerRays[4];
};

// The camera of a world matrix (axes in rows 0 to 2, position in row 3) looking along its -z, with
// the track's field of view, near 1 and far 100.
void poseCamera(RaytraceCamera& camera, const QXE::Matrix4x4& world, float fovDegrees, float aspect);

// The steps behind the test's scene members, shared with the data tool so that the data set and
// the plug-in number the triangles alike.

// The scene's own static meshes the path tracer traces, in the order their triangles follow the
// data set's generated ones: the rooms' meshes but light volumes and decals, then the sky meshes
// from the second on.
std::vector<const QXE::Mesh*> tracedStaticMeshes(const QXE::SceneHandler& scene);
// Counts the static triangles and files the traced actors' meshes into groups.
void collectSceneMeshes(const QXE::SceneHandler& scene, RaytraceSceneData& data);
// Four weights and four global joint indices per skinned corner, in triangle order.
void appendSkinningValues(const RaytraceSceneData& data, std::vector<float>& weights,
                          std::vector<std::int32_t>& joints);
// Animates every actor at t ms (scaled by the scene's multiplier) and fills 32 joint matrices per
// skinned mesh and one world matrix per rigid mesh, 16 floats each.
void animateSceneMeshes(QXE::SceneHandler& scene, const RaytraceSceneData& data, std::uint32_t t,
                        std::vector<float>& jointMatrices, std::vector<float>& rigidTransforms);
