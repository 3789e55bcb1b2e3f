/*
 * Checks the matrix, vector and camera functions against results worked out independently: a
 * double-precision elimination, formulas written out again, and numbers found by hand. The matrix
 * tests come first because the camera tests build on them: a view matrix is inverted to give
 * cameraToWorld, and the corner rays are compared in world space. Vectors are rows throughout, so
 * a translation sits in row 3 and a product applies its left factor first. Each test builds its
 * own values, so the tests can run in any order.
 */
#include "tests/cl_zarvex/RaytraceScene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace
{

using QXE::Matrix4x4;
using QXE::Vector4D;

// A tolerance of 0 demands equality; tests pass it where the inputs are small integers or halves
// that float holds without rounding.
void expectVector(const Vector4D& v, float x, float y, float z, float w, float tolerance)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

// Gauss-Jordan elimination with partial pivoting in double precision.
bool referenceInverse(const Matrix4x4& m, double out[16])
{
    // Left half is m, right half the identity. The row steps that turn the left half into the
    // identity turn the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(m(r, c)) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        // Only an exactly zero column stops here. Nearly singular matrices get through, so the
        // caller also filters by determinant.
        if (a[pivot][col] == 0.0)
            return false;
        // Swaps whole rows of eight, so the right half stays in step with the left.
        std::swap(a[pivot], a[col]);
        const double p = a[col][col];
        for (double& v : a[col])
            v /= p;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed.
        for (int r = 0; r < 4; ++r)
            if (r != col)
            {
                // Copied first, because the inner loop zeroes a[r][col] at c == col and the later
                // columns still need the factor.
                const double f = a[r][col];
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = a[r][c + 4];
    return true;
}

TEST(CameraMath, InverseAgreesWithAReferenceOnRandomInvertibleMatrices)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    int tested = 0;
    // Rejected draws do not count, so 200 matrices are really compared.
    while (tested < 200)
    {
        Matrix4x4 m;
        for (float& v : m.m)
            v = value(random);
        double expected[16];
        // Well conditioned only: float32 cofactors against a double reference.
        if (!referenceInverse(m, expected) || std::abs(QXE::determinant(m)) < 0.5f)
            continue;
        const Matrix4x4 inv = QXE::inverse(m);
        // The tolerance grows with the largest entry of the inverse: 1e-3 up to an entry of 1, and
        // 4e-3 for a largest entry of 4.
        double largest = 0.0;
        for (double e : expected)
            largest = std::max(largest, std::abs(e));
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(inv.m[i], expected[i], 1e-3 * std::max(1.0, largest))
                << "matrix " << tested << " element " << i;
        ++tested;
    }
}

TEST(CameraMath, SingularMatricesComeBackUnchanged)
{
    const Matrix4x4 cases[] = {
        Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        // Two equal rows.
        Matrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 9, 1, 2, 3),
        // A zero column: the projection's last column is not enough to invert it.
        Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0),
    };
    for (const Matrix4x4& m : cases)
    {
        // Small integers multiply and add without rounding in float, so the determinant can be
        // compared with exact zero.
        EXPECT_EQ(QXE::determinant(m), 0.0f);
        const Matrix4x4 same = QXE::inverse(m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(same.m[i], m.m[i]);
    }
}

TEST(CameraMath, DeterminantAndProductFollowTheirDefinitions)
{
    EXPECT_FLOAT_EQ(QXE::determinant3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24.0f);
    // Swapping two rows of the identity flips the sign of its determinant.
    EXPECT_FLOAT_EQ(QXE::determinant3x3(0, 1, 0, 1, 0, 0, 0, 0, 1), -1.0f);
    const Matrix4x4 m(2, 1, 0, 0, 0, 3, 1, 0, 0, 0, 4, 1, 1, 0, 0, 5);
    // Two products are non-zero: the diagonal 2 * 3 * 4 * 5 = 120, and the four ones, whose
    // permutation is odd and so counts as -1, giving 119.
    EXPECT_FLOAT_EQ(QXE::determinant(m), 2 * 3 * 4 * 5 - 1);
    // Row vectors: a translation in row 3 moves a point, v x (A x B) = (v x A) x B.
    Matrix4x4 move;
    // The other entries keep their default identity values, so (1, 1, 1, 1) becomes (1 + 1, 1 + 2,
    // 1, 1).
    move(3, 0) = 1.0f;
    move(3, 1) = 2.0f;
    expectVector(QXE::transform({1, 1, 1, 1}, move), 2, 3, 1, 1, 0.0f);
    const Vector4D v{0.5f, -1.0f, 2.0f, 1.0f};
    const Vector4D viaProduct = QXE::transform(v, m * move);
    const Vector4D stepwise = QXE::transform(QXE::transform(v, m), move);
    expectVector(viaProduct, stepwise.x, stepwise.y, stepwise.z, stepwise.w, 1e-5f);
    // The w of 7 must not reach the cross product. The next two lines differ in w: negateXYZ keeps
    // it, while division scales it.
    expectVector(QXE::cross({1, 0, 0, 7}, {0, 1, 0, 7}), 0, 0, 1, 0, 0.0f);
    expectVector(QXE::negateXYZ({1, -2, 3, 4}), -1, 2, -3, 4, 0.0f);
    expectVector(QXE::Vector4D{1, 2, 3, 4} / 2.0f, 0.5f, 1, 1.5f, 2, 0.0f);
}

// The engine's projection and view are the path tracer's: the formulas written out agree.
TEST(CameraMath, PerspectiveAndLookAtMatchTheirFormulas)
{
    const float fov = 49.0f, aspect = 1024.0f / 576.0f, n = 1.0f, f = 100.0f;
    const Matrix4x4 p = QXE::perspectiveMatrix(fov, aspect, n, f);
    // Half the vertical angle, turned from degrees into radians.
    const float e = std::tan(fov * 0.5f * 0.017453292f);
    // The -1 puts -z into w. With n = 1 and f = 100, z = -1 maps to depth -1 and z = -100 to depth
    // 1 after the division by w.
    const float expected[16] = {
        1 / e / aspect, 0, 0, 0, 0, 1 / e, 0, 0, 0, 0, (n + f) / (n - f), -1, 0, 0, 2 * n * f / (n - f), 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(p.m[i], expected[i], 1e-6f * std::max(1.0f, std::abs(expected[i]))) << "element " << i;

    // This up is not perpendicular to the view direction, so U has to be rebuilt from S and F.
    const Vector4D eye{3, 4, 5, 1}, target{1, 2, -7, 1}, up{0.2f, 1, 0, 0};
    const Vector4D F = QXE::normalize(target - eye);
    const Vector4D S = QXE::normalize(QXE::cross(F, up));
    const Vector4D U = QXE::cross(S, F);
    const Matrix4x4 view = QXE::lookAtMatrix(eye, target, up);
    const Matrix4x4 formula(S.x, U.x, -F.x, 0, S.y, U.y, -F.y, 0, S.z, U.z, -F.z, 0, -QXE::dot(S, eye),
                            -QXE::dot(U, eye), -QXE::dot(QXE::negateXYZ(F), eye), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(view.m[i], formula.m[i], 1e-5f) << "element " << i;
}

// The start camera of the test: its corner rays as worked out by hand.
TEST(CameraMath, StartCameraCornerRays)
{
    RaytraceCamera camera;
    const Vector4D eye{7.5f, 2.5f, -65.0f, 1.0f};
    camera.view = QXE::lookAtMatrix(eye, {7.5f, 2.5f, -66.0f, 1.0f}, {0, 1, 0, 0});
    camera.cameraToWorld = QXE::inverse(camera.view);
    camera.setPerspective(49.0f, 1024.0f / 576.0f, 1.0f, 100.0f);
    camera.updateCornerRays();

    // With near at 1 the extents equal the tangents: top is about 0.4557 and right about 0.8102.
    const float h = std::tan(24.5f * 0.017453292f);
    EXPECT_FLOAT_EQ(camera.top, h);
    EXPECT_FLOAT_EQ(camera.bottom, -h);
    EXPECT_FLOAT_EQ(camera.right, h * 1024.0f / 576.0f);
    EXPECT_FLOAT_EQ(camera.left, -h * 1024.0f / 576.0f);
    EXPECT_EQ(camera.near, 1.0f);
    EXPECT_EQ(camera.far, 100.0f);

    const float signs[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        expectVector(camera.cornerRays[k].origin, 7.5f, 2.5f, -65.0f, 1.0f, 1e-5f);
        // (0.8102, 0.4557, -1) has length 1.3653, which gives 0.5934, 0.3338 and -0.7324. The
        // tolerance allows for these four-digit values.
        expectVector(camera.cornerRays[k].direction, signs[k][0] * 0.5934f, signs[k][1] * 0.3338f, -0.7324f,
                     0.0f, 2e-4f);
    }
}

TEST(CameraMath, NewCameraIsIdentityWithRaysUpFromTheOrigin)
{
    const RaytraceCamera camera;
    const Matrix4x4 identity;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(camera.cameraToWorld.m[i], identity.m[i]);
        EXPECT_EQ(camera.view.m[i], identity.m[i]);
        EXPECT_EQ(camera.projection.m[i], identity.m[i]);
    }
    for (const QXE::Ray& ray : camera.cornerRays)
    {
        expectVector(ray.origin, 0, 0, 0, 1, 0.0f);
        expectVector(ray.direction, 0, 1, 0, 0, 0.0f);
    }
}

// A camera world matrix turned about y: the posed camera sits at its row 3 and looks along its -z.
TEST(CameraMath, PosedCameraLooksAlongTheWorldMatricesMinusZ)
{
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const Matrix4x4 world(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 1, 2, 3, 1);
    RaytraceCamera camera;
    poseCamera(camera, world, 60.0f, 2.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(camera.cameraToWorld.m[i], world.m[i], 1e-5f) << "element " << i;
    // The four directions lean equally to either side of the axis, so the offsets cancel in the
    // sum and its normalized value is the viewing direction.
    Vector4D middle{0, 0, 0, 0};
    for (const QXE::Ray& ray : camera.cornerRays)
    {
        expectVector(ray.origin, 1, 2, 3, 1, 1e-5f);
        middle = middle + ray.direction;
    }
    middle = QXE::normalize(middle);
    expectVector(middle, -s, 0, -c, 0, 1e-5f);
    // Dividing by near makes the check independent of the near distance poseCamera uses.
    EXPECT_FLOAT_EQ(camera.top / camera.near, std::tan(30.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(camera.right, 2.0f * camera.top);
}

} // namespace
