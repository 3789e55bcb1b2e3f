/*
 * Prepares the animated scene for the tracer: meshes are collected into sceneData, the flat
 * skinning values are regrouped per corner, and matrices and camera are then set for a given time.
 * buildSkinningTables must precede allocateTransformArrays, which takes its corner count from the
 * weights; animateScene comes after both, as it fills only matrix arrays that already have their
 * size.
 */
#include "engine/math/Numbers.h"
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceQXE.h"

#include <algorithm>

namespace
{

// Whole 16-float matrices only; the array keeps its size.
void copyMatrices(const std::vector<float>& values, std::vector<QXE::Matrix4x4>& matrices)
{
    // The division drops an incomplete last matrix: 40 floats give 2 matrices and leave 8 floats
    // unread. Matrices past the end of the values keep their previous contents.
    const std::size_t n = std::min(values.size() / 16, matrices.size());
    for (std::size_t i = 0; i < n; ++i)
        std::copy(values.begin() + std::ptrdiff_t(16 * i), values.begin() + std::ptrdiff_t(16 * i + 16),
                  matrices[i].m);
}

} // namespace

void RaytraceQXE::collectDynamicMeshes()
{
    collectSceneMeshes(*sceneHandler, *sceneData);
}

void RaytraceQXE::buildSkinningTables()
{
    skinWeightValues.clear();
    skinJointValues.clear();
    appendSkinningValues(*sceneData, skinWeightValues, skinJointValues);
}

void RaytraceQXE::allocateTransformArrays()
{
    // Four values per corner, so 12 weights make 3 corners. The joint values are read at the same
    // indices and must be at least as many.
    const std::size_t corners = skinWeightValues.size() / 4;
    skinWeights.resize(corners);
    skinJoints.resize(corners);
    for (std::size_t c = 0; c < corners; ++c)
    {
        const float* w = &skinWeightValues[4 * c];
        skinWeights[c] = {w[0], w[1], w[2], w[3]};
        std::copy(skinJointValues.begin() + std::ptrdiff_t(4 * c),
                  skinJointValues.begin() + std::ptrdiff_t(4 * c + 4), skinJoints[c].begin());
    }
    jointMatrices.assign(std::size_t(sceneData->skinnedMeshCount) * QXE::maxJoints, QXE::Matrix4x4());
    rigidTransforms.assign(std::size_t(sceneData->rigidMeshCount), QXE::Matrix4x4());
}

void RaytraceQXE::animateScene(std::uint32_t t)
{
    animateSceneMeshes(*sceneHandler, *sceneData, t, jointMatrixValues, rigidTransformValues);
    copyMatrices(jointMatrixValues, jointMatrices);
    copyMatrices(rigidTransformValues, rigidTransforms);
}

void RaytraceQXE::updateCamera(std::uint32_t t)
{
    const std::int32_t time = QXE::scaledTimeMs(t, sceneHandler->animationMultiplier);
    QXE::Matrix4x4 world;
    float fov = 0.0f;
    QXE::Vector3D focus;
    sceneHandler->evaluateCamera(unsigned(time), world, fov, focus);
    poseCamera(camera, world, fov, float(imageWidth) / float(imageHeight));
}
