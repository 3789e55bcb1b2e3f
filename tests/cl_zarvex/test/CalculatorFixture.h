#pragma once

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/RaytraceQXECalculator.h"
#include "tests/cl_zarvex/RaytraceScene.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The calculator's test scene: the small data folder the build writes with zarvex_fixture (a few
// hundred static triangles with their KD-tree, materials, sky, and two groups of animated meshes),
// posed by matrices of the tests' own, seen by a fixed camera.
namespace calctest
{

constexpr int imageWidth = 64;
constexpr int imageHeight = 48;
constexpr int jointsPerSkinnedMesh = 32;

// The kernels come from the source tree; the data folder from the build.
inline std::string kernelReadPath()
{
    return std::string(CORVANE_DATA_SOURCE_DIR) + "/sync/data/cvx/";
}
inline std::string fixtureReadPath()
{
    return std::string(CORVANE_BINARY_DIR) + "/test-data/zarvex/";
}
inline std::string fixtureFolder()
{
    return fixtureReadPath() + "media/desktop/qxe_benchmarkdata";
}

// The runs the tests' context serves in turn: the authored kernels while programs build, the
// fixture's data files while they load.
inline QXE::RunContext& kernelRun()
{
    static QXE::RunContext run(kernelReadPath(), "", nullptr);
    return run;
}
inline QXE::RunContext& fixtureRun()
{
    static QXE::RunContext run(fixtureReadPath(), "", nullptr);
    return run;
}

template <typename T> std::vector<T> readRecords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<T> records(bytes.size() / sizeof(T));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(T));
    return records;
}

// The scene numbering that "layout.txt" of the folder lists.
inline RaytraceSceneData readLayout(const std::string& folder)
{
    std::ifstream in(folder + "/layout.txt");
    RaytraceSceneData scene;
    std::string word;
    while (in >> word)
    {
        if (word == "static")
        {
            in >> scene.staticTriangleCount;
            scene.firstDynamicTriangle = scene.staticTriangleCount;
        }
        else if (word == "group")
        {
            DynamicGroup group;
            group.firstTriangle = scene.firstDynamicTriangle + scene.dynamicTriangleCount;
            scene.groups.push_back(group);
        }
        else
        {
            DynamicMeshEntry entry;
            in >> entry.firstTriangle >> entry.triangleCount;
            DynamicGroup& group = scene.groups.back();
            const bool skinned = word == "skinned";
            (skinned ? group.skinned : group.rigid).push_back(entry);
            (skinned ? scene.skinnedMeshCount : scene.rigidMeshCount) += 1;
            (skinned ? scene.skinnedTriangleCount : scene.rigidTriangleCount) += entry.triangleCount;
            group.triangleCount += entry.triangleCount;
            scene.dynamicTriangleCount += entry.triangleCount;
        }
    }
    if (scene.staticTriangleCount == 0 || scene.groups.empty())
        throw std::runtime_error("no layout in " + folder);
    return scene;
}

// Row-vector matrices: a turn about y, then a move.
inline QXE::Matrix4x4 turnAndMove(float degrees, float x, float y, float z)
{
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    return QXE::Matrix4x4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1);
}

// The dynamic corners in world space, three per dynamic triangle, as the mesh update must place
// them: skinned corners by the weighted sum of their joints' matrices, rigid meshes by their
// own matrix (an empty rigid mesh still takes its slot).
inline std::vector<QXE::Vector4D> posedCorners(const RaytraceSceneData& scene,
                                               const std::vector<QXE::Vector4D>& dynamicVerts,
                                               const std::vector<QXE::Vector4D>& skinWeights,
                                               const std::vector<std::array<int32_t, 4>>& skinJoints,
                                               const std::vector<QXE::Matrix4x4>& jointMatrices,
                                               const std::vector<QXE::Matrix4x4>& rigidTransforms)
{
    std::vector<QXE::Vector4D> corners(dynamicVerts.size());
    int skinnedCorner = 0;
    int rigidMesh = 0;
    for (const DynamicGroup& group : scene.groups)
    {
        for (const DynamicMeshEntry& entry : group.skinned)
            for (int c = 0; c < 3 * entry.triangleCount; ++c, ++skinnedCorner)
            {
                const int at = 3 * (entry.firstTriangle - scene.staticTriangleCount) + c;
                QXE::Vector4D p = dynamicVerts[at];
                p.w = 1.0f;
                const QXE::Vector4D& w = skinWeights[skinnedCorner];
                const auto& j = skinJoints[skinnedCorner];
                const float weights[4] = {w.x, w.y, w.z, w.w};
                QXE::Vector4D sum(0, 0, 0, 1);
                for (int k = 0; k < 4; ++k)
                {
                    const QXE::Vector4D q = QXE::transform(p, jointMatrices[j[k]]);
                    sum = QXE::Vector4D(sum.x + weights[k] * q.x, sum.y + weights[k] * q.y,
                                        sum.z + weights[k] * q.z, 1.0f);
                }
                corners[at] = sum;
            }
        for (const DynamicMeshEntry& entry : group.rigid)
        {
            for (int c = 0; c < 3 * entry.triangleCount; ++c)
            {
                const int at = 3 * (entry.firstTriangle - scene.staticTriangleCount) + c;
                QXE::Vector4D p = dynamicVerts[at];
                p.w = 1.0f;
                corners[at] = QXE::transform(p, rigidTransforms[rigidMesh]);
            }
            rigidMesh += 1;
        }
    }
    return corners;
}

// The tests' pose: the skinned column bends between two joints by its height, every rigid mesh
// has a matrix of its own (the empty one's slot too), and the camera looks at the scene.
struct Pose
{
    std::vector<QXE::Vector4D> skinWeights;
    std::vector<std::array<int32_t, 4>> skinJoints;
    std::vector<QXE::Matrix4x4> jointMatrices;
    std::vector<QXE::Matrix4x4> rigidTransforms;
    RaytraceCamera camera;

    explicit Pose(const RaytraceSceneData& scene, const std::vector<QXE::Vector4D>& dynamicVerts,
                  float turn = 0.0f)
    {
        int skinnedMesh = 0;
        for (const DynamicGroup& group : scene.groups)
            for (const DynamicMeshEntry& entry : group.skinned)
            {
                const int base = jointsPerSkinnedMesh * skinnedMesh;
                const int first = 3 * (entry.firstTriangle - scene.staticTriangleCount);
                for (int corner = 0; corner < 3 * entry.triangleCount; ++corner)
                {
                    const float h = std::fmin(std::fmax(dynamicVerts[first + corner].y / 3.0f, 0.0f), 1.0f);
                    skinWeights.emplace_back(1.0f - h, h, 0.0f, 0.0f);
                    skinJoints.push_back({base, base + 1, base, base});
                }
                for (int j = 0; j < jointsPerSkinnedMesh; ++j)
                    jointMatrices.push_back(j == 1 ? turnAndMove(35.0f + turn, -4.0f, 0.2f, 5.0f)
                                                   : turnAndMove(turn, -4.0f, 0.0f, 5.0f));
                skinnedMesh += 1;
            }
        const QXE::Matrix4x4 rigid[] = {turnAndMove(20.0f + turn, 3.5f, 1.5f, 5.0f), QXE::Matrix4x4(),
                                        turnAndMove(-15.0f - turn, 0.0f, 5.5f, 3.0f)};
        for (int r = 0; r < scene.rigidMeshCount; ++r)
            rigidTransforms.push_back(rigid[r % 3]);

        const QXE::Vector4D eye(0.0f, 4.5f, 15.0f, 1.0f), target(0.0f, 2.5f, 0.0f, 1.0f),
            up(0.0f, 1.0f, 0.0f, 0.0f);
        camera.view = QXE::lookAtMatrix(eye, target, up);
        camera.cameraToWorld = QXE::inverse(camera.view);
        camera.setPerspective(49.0f, float(imageWidth) / float(imageHeight), 1.0f, 100.0f);
        camera.updateCornerRays();
    }

    std::vector<QXE::Vector4D> posedCorners(const RaytraceSceneData& scene,
                                            const std::vector<QXE::Vector4D>& dynamicVerts) const
    {
        return calctest::posedCorners(scene, dynamicVerts, skinWeights, skinJoints, jointMatrices,
                                      rigidTransforms);
    }
};

// One context of the first configuration, made once per test program.
class Device
{
public:
    static Device& instance()
    {
        static Device device;
        return device;
    }

    const cvx::cl::ContextList& contexts() const { return *openContexts; }
    cvx::cl::Context& context() const { return *openContexts->front(); }
    // The contexts as those serving the run.
    const cvx::cl::ContextList& serving(QXE::RunContext& run) const
    {
        context().run = &run;
        return contexts();
    }

private:
    Device()
    {
        openContexts = cvx::cl::createContexts(0, true, false, false);
        if (!openContexts || openContexts->empty())
            throw std::runtime_error("no OpenCL configuration");
        openContexts->front()->create();
    }

    std::unique_ptr<cvx::cl::ContextList> openContexts;
};

template <typename T> std::vector<T> download(cvx::cl::CommandQueue& queue, const cvx::cl::Buffer& buffer)
{
    std::vector<T> values(buffer.size() / sizeof(T));
    EXPECT_EQ(queue.readBuffer(buffer, values.data()), CL_SUCCESS);
    return values;
}

} // namespace calctest
