/*
 * Checks the engine's vector, matrix, quaternion and random-sequence arithmetic against values
 * worked out by hand or against a second route to the same result. Points are row vectors
 * multiplied from the left, so a matrix keeps its translation in elements 12 to 14, and a
 * transform multiplied in front of it acts on a point first. The small builders start from the
 * identity that a default Matrix4x4 holds. The depth range is process-wide state, so the tests
 * that need it run on a fixture that writes it before them and clears it after.
 */
#include "engine/math/DepthRange.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/RandomSequence.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using QXE::Matrix4x4;
using QXE::Vector3D;
using QXE::Vector4D;

namespace
{

constexpr float tolerance = 1e-5f;

// A within of 0 demands equal elements, which the test of a vanishing rotation angle uses.
void expectNear(const Matrix4x4& actual, const Matrix4x4& expected, float within = tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], within) << "element " << i;
}

void expectNear(const Vector3D& actual, const Vector3D& expected)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Turns an identity matrix, so the result holds the rotation alone. The angle is in degrees, and
// the axis need not have length 1: a case below passes (0, 5, 0).
Matrix4x4 rotation(float angle, const Vector3D& axis)
{
    Matrix4x4 r;
    QXE::rotate(r, angle, axis, true);
    return r;
}

Matrix4x4 translation(const Vector3D& t)
{
    Matrix4x4 m;
    QXE::translate(m, t);
    return m;
}

// Rotation, non-uniform scale and translation drawn at random.
Matrix4x4 randomAffine(std::mt19937& random)
{
    std::uniform_real_distribution<float> any(-10.0f, 10.0f);
    std::uniform_real_distribution<float> factor(0.2f, 5.0f);
    Matrix4x4 m;
    // Factors of at least 0.2 keep the matrix invertible. Each of the three calls multiplies in
    // front, so a point is translated first, rotated next and scaled last.
    QXE::scale(m, Vector3D(factor(random), factor(random), factor(random)));
    QXE::rotate(m, any(random) * 36.0f, Vector3D(any(random), any(random), any(random)), true);
    QXE::translate(m, Vector3D(any(random), any(random), any(random)));
    return m;
}

class DepthRange : public ::testing::Test
{
protected:
    // The OpenGL convention the path tracer sets.
    void SetUp() override
    {
        QXE::depthRangeScale = 2.0f;
        QXE::depthRangeDivisor = 1.0f;
        QXE::depthRangeOffset = 0.0f;
        QXE::depthRangeBias = 1.0f;
    }
    void TearDown() override
    {
        // Leaves zeros behind, not the values found before SetUp.
        QXE::depthRangeScale = QXE::depthRangeDivisor = QXE::depthRangeOffset = QXE::depthRangeBias = 0.0f;
    }
};

} // namespace

static_assert(alignof(Vector4D) == 16 && sizeof(Vector4D) == 16, "copied as a device float4");
static_assert(sizeof(Matrix4x4) == 16 * sizeof(float), "16 floats row after row");

TEST(EngineVector, NormalizeLeavesTinyVectorsAlone)
{
    // The cutoff lies between the last two lengths: 5e-8 is left alone, while 2e-7 is stretched to
    // 1. The tolerance of 1e-5 cannot tell 5e-8 from 0, but it does tell it from a unit vector.
    const struct
    {
        Vector3D in;
        Vector3D out;
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{5e-8f, 0, 0}, {5e-8f, 0, 0}},
        {{0, -2e-7f, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases)
    {
        Vector3D v = c.in;
        v.normalize();
        expectNear(v, c.out);
    }
    expectNear(QXE::lerp(Vector3D(0, 2, 4), Vector3D(10, 2, 0), 0.25f), Vector3D(2.5f, 2, 3));
    // -(1 + 2 + 3 + 4) = -10 needs the Vector4D made from a Vector3D to have w = 1.
    EXPECT_FLOAT_EQ(QXE::dot(Vector4D(1, 2, 3, 4), -Vector4D(Vector3D(1, 1, 1))), -10.0f);
}

TEST(EngineMatrix, RotateTurnsCounterClockwiseAboutTheAxis)
{
    expectNear(QXE::transformPoint(rotation(90, Vector3D(0, 0, 1)), Vector3D(1, 0, 0)), Vector3D(0, 1, 0));
    expectNear(QXE::transformPoint(rotation(90, Vector3D(1, 0, 0)), Vector3D(0, 1, 0)), Vector3D(0, 0, 1));
    expectNear(QXE::transformPoint(rotation(-90, Vector3D(0, 5, 0)), Vector3D(1, 0, 0)), Vector3D(0, 0, 1));

    Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Matrix4x4 before = m;
    QXE::rotate(m, 0.00000005f, Vector3D(0, 0, 1), true);
    expectNear(m, before, 0.0f);
}

TEST(EngineMatrix, TranslateThenRotateRotatesPointsFirst)
{
    Matrix4x4 m;
    QXE::translate(m, Vector3D(1, 2, 3));
    QXE::rotate(m, 90, Vector3D(0, 0, 1), false);
    // By hand: (1, 0, 0) turns to (0, 1, 0), then moves by (1, 2, 3).
    expectNear(QXE::transformPoint(m, Vector3D(1, 0, 0)), Vector3D(1, 3, 3));
    expectNear(m, Matrix4x4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
}

// translate, scale and rotate each multiply a transform in front of the matrix.
TEST(EngineMatrix, TransformsArePremultiplied)
{
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix4x4 m = randomAffine(random);
        // Also serves as the rotation axis below; its z of 3 keeps it from being the zero vector
        // when i is 20 and x is 0.
        const Vector3D v(float(i) - 20.0f, 0.5f * float(i), 3.0f);

        Matrix4x4 translated = m;
        QXE::translate(translated, v);
        Matrix4x4 expected;
        QXE::multiply(expected, translation(v), m);
        // With v up to 29 and scale factors up to 5, elements can pass 100, where neighbouring
        // floats already lie about 1e-5 apart; hence the wider tolerance.
        expectNear(translated, expected, 1e-3f);

        Matrix4x4 rotated = m;
        QXE::rotate(rotated, 10.0f * float(i), v, true);
        QXE::multiply(expected, rotation(10.0f * float(i), v), m);
        expectNear(rotated, expected, 1e-3f);

        Matrix4x4 scaled = m;
        QXE::scale(scaled, Vector3D(2, 3, 4));
        QXE::multiply(expected, Matrix4x4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1), m);
        expectNear(scaled, expected, 1e-3f);
    }
}

TEST(EngineMatrix, AffineInverseUndoesRandomAffineMatrices)
{
    std::mt19937 random(2026);
    for (int i = 0; i < 200; ++i)
    {
        const Matrix4x4 m = randomAffine(random);
        Matrix4x4 inverse;
        QXE::affineInverse(inverse, m);
        Matrix4x4 product;
        QXE::multiply(product, inverse, m);
        expectNear(product, Matrix4x4(), 1e-4f);
    }
}

TEST(EngineMatrix, MultiplyAddAndTranspose)
{
    const Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix4x4 out;
    QXE::multiply(out, a, a);
    EXPECT_FLOAT_EQ(out.m[0], 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
    // Element 7 is row 1, column 3: 20 + 48 + 84 + 128 = 280.
    EXPECT_FLOAT_EQ(out.m[7], 5 * 4 + 6 * 8 + 7 * 12 + 8 * 16);
    Matrix4x4 sum = a;
    QXE::addInPlace(sum, a);
    EXPECT_FLOAT_EQ(sum.m[9], 20);
    Matrix4x4 t = a;
    QXE::transpose(t);
    EXPECT_FLOAT_EQ(t.m[1], 5);
    EXPECT_FLOAT_EQ(t.m[12], 4);
    // The row vector (1, 0, 0, 1) adds rows 0 and 3: x = 1 + 13 and w = 4 + 16.
    const Vector4D v = QXE::transformVector4(a, Vector4D(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(v.x, 14);
    EXPECT_FLOAT_EQ(v.w, 20);
}

TEST(EngineProjection, PerspectiveAndLookAt)
{
    Matrix4x4 p;
    QXE::perspective(p, 90, 1, 1, 3);
    // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 /
    // (3 - 1) = -3.
    expectNear(p, Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0));

    Matrix4x4 view;
    QXE::lookAt(view, Vector3D(0, 0, 5), Vector3D(0, 0, 0), Vector3D(0, 1, 0));
    expectNear(view, Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1));
    // The target ends up straight ahead, on the camera's -z axis.
    QXE::lookAt(view, Vector3D(3, 4, 5), Vector3D(-1, 2, 0), Vector3D(0, 1, 0));
    const Vector3D ahead = QXE::transformPoint(view, Vector3D(-1, 2, 0));
    // Eye minus target is (4, 2, 5), so the distance is the root of 45, about 6.71.
    expectNear(ahead, Vector3D(0, 0, -QXE::length(Vector3D(4, 2, 5))));
}

TEST_F(DepthRange, OrthoMapsTheBoxToClipSpace)
{
    Matrix4x4 o;
    QXE::ortho(o, Vector3D(-2, 0, 1), Vector3D(2, 4, 3));
    // Depth comes out as z - 2, so the box's z of 1 maps to -1 and its z of 3 to 1; a point at z =
    // 0 lies outside, at -2.
    expectNear(QXE::transformPoint(o, Vector3D(-2, 0, 0)), Vector3D(-1, -1, -2));
    expectNear(QXE::transformPoint(o, Vector3D(2, 4, 0)), Vector3D(1, 1, -2));
    EXPECT_FLOAT_EQ(o.m[10], 1.0f);
    EXPECT_FLOAT_EQ(o.m[15], 1.0f);
}

TEST_F(DepthRange, ObliqueNearPlaneKeepsTheProjectionForItsOwnNearPlane)
{
    Matrix4x4 p;
    QXE::perspective(p, 90, 1, 1, 3);
    const Matrix4x4 before = p;
    // The plane -z - 1 = 0 is z = -1, the near plane this projection already has.
    QXE::setObliqueNearPlane(p, Vector4D(0, 0, -1, -1));
    expectNear(p, before);

    // A tilted plane through (0, 0, -2): points on it land on the near side of clip space.
    Matrix4x4 tilted = before;
    Vector3D normal(0, 0.5f, -1);
    normal.normalize();
    // The fourth component makes the plane pass through the point: at (0, 0, -2) the sum is -2 *
    // normal.z + 2 * normal.z = 0.
    QXE::setObliqueNearPlane(tilted, Vector4D(normal.x, normal.y, normal.z, 2 * normal.z));
    const Vector4D clip = QXE::transformVector4(tilted, Vector4D(0, 0, -2, 1));
    EXPECT_NEAR(clip.z / clip.w, -1.0f, 1e-4f);
}

TEST(EngineQuaternion, ToAxisAngle)
{
    // Quaternions are written w first. A vector part that is zero or as short as 5e-8 gives angle
    // 0 about y, even where w = 0.5 alone would stand for 120 degrees.
    const struct
    {
        QXE::Quaternion q;
        float angle;
        Vector3D axis;
    } cases[] = {
        {{1, 0, 0, 0}, 0, {0, 1, 0}},
        {{0, 0, 0, 1}, 180, {0, 0, 1}},
        {{0.70710678f, 0.70710678f, 0, 0}, 90, {1, 0, 0}},
        {{1.5f, 0, 1, 0}, 0, {0, 1, 0}}, // w above 1
        {{0.5f, 0, 0, 5e-8f}, 0, {0, 1, 0}},
    };
    for (const auto& c : cases)
    {
        // No case expects -1, so an angle that is never written shows up.
        float angle = -1;
        Vector3D axis;
        QXE::toAxisAngle(c.q, angle, axis);
        EXPECT_NEAR(angle, c.angle, 1e-3f) << c.q.w;
        expectNear(axis, c.axis);
    }
}

TEST(EngineRandom, FollowsTheFixedTable)
{
    QXE::RandomSequence sequence;
    EXPECT_FLOAT_EQ(sequence.next(), 5383.0f / 65536.0f);
    EXPECT_FLOAT_EQ(sequence.next(), 31395.0f / 65536.0f);
    EXPECT_EQ(QXE::randomTable[0], 26775);
    EXPECT_EQ(QXE::randomTable[11], 43033);
    // The largest entry, 65391, stays below the divisor 65536, so a quotient of the two cannot
    // reach 1.
    EXPECT_EQ(*std::min_element(QXE::randomTable, QXE::randomTable + QXE::randomTableSize), 43);
    EXPECT_EQ(*std::max_element(QXE::randomTable, QXE::randomTable + QXE::randomTableSize), 65391);

    // The counter alone fixes what comes next, and it wraps every 1000 values.
    QXE::RandomSequence a(999), b(1999);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.next(), b.next());
    // 3000 draws go past the wrap at 1000, so the half-open ranges are tested across it too.
    QXE::RandomSequence c(5), d(5);
    for (int i = 0; i < 3000; ++i)
    {
        const float r = c.range(-3, 5);
        const float s = d.symmetric();
        ASSERT_GE(r, -3.0f);
        ASSERT_LT(r, 5.0f);
        ASSERT_GE(s, -1.0f);
        ASSERT_LT(s, 1.0f);
    }
}
