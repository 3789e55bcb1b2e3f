/*
 * Checks the matrices, depth parameters and frustum planes of Camera. Setters such as
 * setPerspective and lookAt change the inputs, and update then derives the combined matrices and
 * planes, so the tests call it before reading those. Plane tests rely on normals that point into
 * the visible volume.
 */
#include "engine/graph/Camera.h"

#include <gtest/gtest.h>

using QXE::Camera;
using QXE::Vector3D;
using QXE::Vector4D;

namespace
{

// Signed distance from the plane when its normal has length 1: positive on the visible side,
// negative outside.
float side(const Vector4D& plane, const Vector3D& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

} // namespace

TEST(EngineCamera, StartsWithItsDefaults)
{
    const Camera camera;
    // With near = 0.001 and far = 100, x is far / (far - near), y is -far * near / (far - near),
    // and z and w are near and far themselves.
    EXPECT_FLOAT_EQ(camera.depthParams.x, 100.0f / 99.999f);
    EXPECT_FLOAT_EQ(camera.depthParams.y, -0.1f / 99.999f);
    EXPECT_FLOAT_EQ(camera.depthParams.z, 0.001f);
    EXPECT_FLOAT_EQ(camera.depthParams.w, 100.0f);
    EXPECT_FLOAT_EQ(camera.fov, 60.0f);
    EXPECT_FLOAT_EQ(camera.aspect, 1.0f);
    EXPECT_FALSE(camera.portrait);
    EXPECT_FLOAT_EQ(camera.target.z, 1.0f);
    EXPECT_FLOAT_EQ(camera.up.y, 1.0f);
}

// The aspect is the longer side over the shorter in either orientation, so 576 by 1024 gives about
// 1.78, not 0.56. A square image is not portrait.
TEST(EngineCamera, PerspectiveKnowsPortrait)
{
    const struct
    {
        unsigned width;
        unsigned height;
        bool portrait;
        float aspect;
    } cases[] = {
        {512, 512, false, 1.0f}, {576, 1024, true, 1024.0f / 576.0f}, {1920, 1080, false, 1920.0f / 1080.0f}};
    for (const auto& c : cases)
    {
        Camera camera;
        camera.setPerspective(45, c.width, c.height, 0.1f, 50);
        EXPECT_EQ(camera.portrait, c.portrait) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(camera.aspect, c.aspect);
        EXPECT_FLOAT_EQ(camera.depthParams.w, 50.0f);
    }
}

TEST(EngineCamera, PlanesOfIdentityViewAndProjection)
{
    Camera camera;
    camera.view = QXE::Matrix4x4();
    camera.projection = QXE::Matrix4x4();
    camera.update();
    // With identity matrices the visible volume is the cube from -1 to 1. The first plane, (1, 0,
    // 0, 1), means x + 1 >= 0; the fifth keeps z at or below 1 and the sixth keeps it at or above
    // -1.
    const Vector4D expected[6] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                                  {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(camera.frustumPlanes[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(camera.frustumPlanes[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(camera.frustumPlanes[i].z, expected[i].z) << i;
        EXPECT_FLOAT_EQ(camera.frustumPlanes[i].w, expected[i].w) << i;
    }
}

TEST(EngineCamera, FrustumHoldsWhatIsInViewOnly)
{
    // The eye is about 10.6 from the target, so the target lies well between near (0.5) and far
    // (40). The point called beyond is about 79 deep along the view direction.
    Camera camera;
    camera.setPerspective(60, 640, 480, 0.5f, 40);
    camera.lookAt(Vector3D(2, 3, 10), Vector3D(0, 0, 0), Vector3D(0, 1, 0));
    camera.update();
    const Vector3D inside(0.5f, 0.2f, 0); // near the target
    const Vector3D behind(4, 6, 20);      // behind the eye, along the view line
    const Vector3D beyond(-4, -6, -70);   // in line, past the far plane
    for (const Vector4D& plane : camera.frustumPlanes)
        EXPECT_GT(side(plane, inside), 0.0f);
    EXPECT_LT(side(camera.frustumPlanes[Camera::NEAR], behind), 0.0f);
    EXPECT_LT(side(camera.frustumPlanes[Camera::FAR], beyond), 0.0f);
    // Planes are normalised: the near plane sits 0.5 in front of the eye.
    EXPECT_NEAR(side(camera.frustumPlanes[Camera::NEAR], Vector3D(2, 3, 10)), -0.5f, 1e-3f);
}

TEST(EngineCamera, UpdateIsExplicitAndSkyIgnoresTranslation)
{
    Camera camera;
    // Looking down -z with y up leaves the view without rotation. Once its translation is dropped
    // nothing remains of it, so the sky matrix must equal the projection.
    camera.lookAt(Vector3D(0, 0, 5), Vector3D(0, 0, 0), Vector3D(0, 1, 0));
    camera.update();
    const QXE::Matrix4x4 first = camera.viewProjection;
    camera.lookAt(Vector3D(7, 0, 5), Vector3D(7, 0, 0), Vector3D(0, 1, 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camera.viewProjection.m[i], first.m[i]); // previous pose until update
    camera.update();
    // Element 12 belongs to the translation, so it has to change when the eye moves from x = 0 to
    // x = 7.
    EXPECT_NE(camera.viewProjection.m[12], first.m[12]);
    // Same orientation: the sky matrix did not move with the eye.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(camera.skyViewProjection.m[i], camera.projection.m[i]) << i;
}

TEST(EngineCamera, PortraitTurnsTheImageButNotThePlanes)
{
    Camera landscape;
    landscape.setPerspective(60, 1024, 576, 0.1f, 10);
    landscape.update();
    Camera portrait;
    // Swapping width and height keeps the aspect at 1024 / 576, so both cameras see the same
    // volume and their planes can be compared directly.
    portrait.setPerspective(60, 576, 1024, 0.1f, 10);
    portrait.update();
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(portrait.frustumPlanes[i].x, landscape.frustumPlanes[i].x) << i;
    // A point right of centre lands above centre once the image is turned a quarter.
    const Vector4D p = QXE::transformVector4(portrait.viewProjection, Vector4D(1, 0, -5, 1));
    // The quarter turn takes clip position (x, y) to (-y, x): what was the landscape x becomes the
    // portrait y.
    const Vector4D q = QXE::transformVector4(landscape.viewProjection, Vector4D(1, 0, -5, 1));
    EXPECT_NEAR(p.y, q.x, 1e-5f);
    EXPECT_NEAR(p.x, -q.y, 1e-5f);
}
