/*
 * Loads the bundle's generated scene once and checks what the test object makes of it against two
 * other sources: the sizes of the baked data files and the scene description in scenegen. The
 * set-up creates the OS object, loads the scene, then collects the dynamic meshes, builds the
 * skinning tables and allocates the transform arrays, in that order. The cases share this one
 * object; those that need a pose or a camera first set it with a time of their own, so they do not
 * depend on the order they run in.
 */
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceQXE.h"
#include "tests/cl_zarvex/RaytraceScene.h"
#include "tools/scenegen/format/DravokScene.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

// The test object's scene members on the generated scene of the bundle, against the data files
// baked from it and the scene's own description.
namespace
{

namespace fs = std::filesystem;

const fs::path dataFolder = fs::path(CORVANE_BUNDLE_DIR) / "data/cvx/media/desktop/qxe_benchmarkdata";

// Whole records of `size` bytes in a data file: 480 bytes of 48-byte records give 10. The division
// drops a remainder, and file_size throws if the file is missing, which fails the case.
std::int64_t records(const char* name, std::int64_t size)
{
    return std::int64_t(fs::file_size(dataFolder / name)) / size;
}

class BundleScene : public ::testing::Test
{
protected:
    // Loaded once: every case reads the same scene, and those that animate it set their own times.
    static void SetUpTestSuite()
    {
        QXE::currentOS = QXE::createOS("OPENCL DEVICE");
        run = std::make_unique<QXE::RunContext>((dataFolder / "data").string(), "", nullptr);
        test = std::make_unique<RaytraceQXE>();
        test->sceneHandler = std::make_unique<cvx::CLQXESceneHandler>();
        // The handler's file access is built from *run, so TearDownTestSuite lets test go before
        // run.
        test->sceneHandler->files = QXE::RunFolder(*run);
        test->sceneData = std::make_unique<RaytraceSceneData>();
        // The status is kept, not checked here; the case that compares the counts asserts that it
        // is 0.
        loadStatus = cvx::loadScene(*test->sceneHandler, test->sceneData->sceneFile);
        // Collecting comes first: the tables are expected to hold three records per collected
        // skinned triangle, and the arrays to match the collected mesh counts.
        test->collectDynamicMeshes();
        test->buildSkinningTables();
        test->allocateTransformArrays();
    }

    static void TearDownTestSuite()
    {
        test.reset();
        run.reset();
        QXE::releaseOS(&QXE::currentOS);
    }

    static inline std::unique_ptr<QXE::RunContext> run;
    static std::unique_ptr<RaytraceQXE> test;
    static int loadStatus;
};

std::unique_ptr<RaytraceQXE> BundleScene::test;
// Starts as a failure, so a set-up that ends before loadScene answers cannot pass for a loaded
// scene.
int BundleScene::loadStatus = -1;

TEST_F(BundleScene, CountsAgreeWithTheDataFilesAndTheScenesDescription)
{
    ASSERT_EQ(loadStatus, 0);
    const RaytraceSceneData& data = *test->sceneData;
    // Dynamic triangles are numbered after the static ones, so this sum is the record count of the
    // per-triangle files; the per-corner files hold three times as many.
    const std::int64_t triangles = data.firstDynamicTriangle + data.dynamicTriangleCount;
    EXPECT_EQ(records("tris.dat", 48), triangles);
    EXPECT_EQ(records("matIds.dat", 4), triangles);
    for (const char* name : {"points.dat", "normals.dat", "tangents.dat"})
        EXPECT_EQ(records(name, 16), 3 * triangles) << name;
    EXPECT_EQ(records("uvs.dat", 8), 3 * triangles);
    for (const char* name : {"dynamicVerts.dat", "dynamicNorms.dat", "dynamicTangs.dat"})
        EXPECT_EQ(records(name, 16), 3 * std::int64_t(data.dynamicTriangleCount)) << name;

    const scenegen::SceneCounts expected = scenegen::DravokScene().counts();
    EXPECT_EQ(data.skinnedMeshCount, expected.skinnedMeshes);
    EXPECT_EQ(data.rigidMeshCount, expected.rigidMeshes);
    EXPECT_GT(data.staticTriangleCount, RaytraceSceneData::datasetStaticTriangles);
    EXPECT_EQ(data.skinnedTriangleCount + data.rigidTriangleCount, data.dynamicTriangleCount);

    // Groups follow one another without gaps, each mesh after the one before.
    std::int32_t next = data.firstDynamicTriangle;
    for (const DynamicGroup& group : data.groups)
    {
        // `next` moves only with the entries, so a group must start where the last mesh before it
        // ended. Skinned entries are walked before rigid ones because they are numbered in that
        // order.
        EXPECT_EQ(group.firstTriangle, next);
        for (const auto* list : {&group.skinned, &group.rigid})
            for (const DynamicMeshEntry& entry : *list)
            {
                EXPECT_EQ(entry.firstTriangle, next);
                EXPECT_GT(entry.triangleCount, 0) << entry.mesh->name;
                next += entry.triangleCount;
            }
    }
    EXPECT_EQ(next, triangles);
}

TEST_F(BundleScene, SkinningTablesHoldOneRecordPerCornerInTheMeshesOwnJointBlock)
{
    const RaytraceSceneData& data = *test->sceneData;
    ASSERT_GT(data.skinnedMeshCount, 0);
    const size_t corners = 3 * size_t(data.skinnedTriangleCount);
    ASSERT_EQ(test->skinWeights.size(), corners);
    ASSERT_EQ(test->skinJoints.size(), corners);
    size_t corner = 0;
    int s = 0;
    for (const DynamicGroup& group : data.groups)
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            const int joints = int(entry.mesh->geometry->jointNodes.size());
            for (size_t c = 0; c < 3 * size_t(entry.triangleCount); ++c, ++corner)
            {
                const QXE::Vector4D& w = test->skinWeights[corner];
                EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-4f) << "corner " << corner;
                for (std::int32_t j : test->skinJoints[corner])
                {
                    // Skinned mesh s owns the joint slots from maxJoints * s on. The upper bound
                    // uses the mesh's own joint count, so an index into an unused slot of its
                    // block fails too.
                    EXPECT_GE(j, QXE::maxJoints * s) << "corner " << corner;
                    EXPECT_LT(j, QXE::maxJoints * s + joints) << "corner " << corner;
                }
            }
            // Runs on across the groups, as the joint blocks do; restarting it per group would
            // expect two meshes in one block.
            ++s;
        }
    EXPECT_EQ(corner, corners);
}

// Exact comparison of the 16 elements, without a tolerance: the smallest change of value counts as
// movement.
bool sameMatrix(const QXE::Matrix4x4& a, const QXE::Matrix4x4& b)
{
    return std::equal(a.m, a.m + 16, b.m);
}

TEST_F(BundleScene, AnimationMovesJointsAndRigidMeshesWhoseMatricesAreTheirNodesWorld)
{
    const RaytraceSceneData& data = *test->sceneData;
    ASSERT_GT(data.rigidMeshCount, 0);
    test->animateScene(5000);
    // Copies, because the next animateScene call updates the same members.
    const auto joints = test->jointMatrices;
    const auto rigid = test->rigidTransforms;
    test->animateScene(30000);
    ASSERT_EQ(test->jointMatrices.size(), size_t(data.skinnedMeshCount) * QXE::maxJoints);
    ASSERT_EQ(test->rigidTransforms.size(), size_t(data.rigidMeshCount));

    size_t movedJoints = 0, movedRigid = 0, r = 0;
    for (size_t j = 0; j < joints.size(); ++j)
        movedJoints += sameMatrix(joints[j], test->jointMatrices[j]) ? 0 : 1;
    for (const DynamicGroup& group : data.groups)
        for (const DynamicMeshEntry& entry : group.rigid)
        {
            // The nodes hold the pose of the latest call, so their world matrices are compared
            // with the transforms of 30 s, not with the saved ones of 5 s.
            EXPECT_TRUE(sameMatrix(test->rigidTransforms[r], entry.mesh->worldMatrix)) << entry.mesh->name;
            movedRigid += sameMatrix(rigid[r], test->rigidTransforms[r]) ? 0 : 1;
            ++r;
        }
    // One moved matrix of each kind is enough, since single joints or meshes may stand still
    // between the two times.
    EXPECT_GT(movedJoints, 0u);
    EXPECT_GT(movedRigid, 0u);
}

TEST_F(BundleScene, CameraAtEachKeyStandsAndLooksAsTheKeySays)
{
    const auto keys = scenegen::DravokScene().cameraKeys();
    ASSERT_FALSE(keys.empty());
    for (const scenegen::CameraKey& key : keys)
    {
        SCOPED_TRACE(key.seconds);
        // Rounded to the nearest millisecond: a product just below a whole number would be cut to
        // 1 ms before the key.
        test->updateCamera(std::uint32_t(std::lround(key.seconds * 1000.0f)));
        const QXE::Matrix4x4& world = test->camera.cameraToWorld;
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(world(3, a), key.eye[size_t(a)], 1e-4f);
        float d[3], length = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            d[a] = key.target[size_t(a)] - key.eye[size_t(a)];
            length += d[a] * d[a];
        }
        length = std::sqrt(length);
        // The camera looks along the -z of its world matrix.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(-world(2, a), d[a] / length, 1e-3f);
        // The key's fov is the full angle in degrees, and the factor is pi / 180. A fov of 60
        // gives tan(30 degrees), about 0.577.
        EXPECT_NEAR(test->camera.top, std::tan(key.fov * 0.5f * 0.017453292f), 1e-4f);
        EXPECT_EQ(test->camera.cornerRays[0].origin.x, world(3, 0));
    }
}

} // namespace
