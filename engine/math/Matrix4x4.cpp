/*
 * Builds and combines 4x4 matrices for row vectors. translate, scale and rotate change a matrix in
 * place so that the new step acts before the existing ones, which spares a full multiply. lookAt
 * and perspective compute their matrices from the arguments alone, while ortho and
 * setObliqueNearPlane also read the depth-range globals, which must be set first.
 */
#include "engine/math/Matrix4x4.h"

#include "engine/math/DepthRange.h"

#include <cmath>

namespace QXE
{

Matrix4x4::Matrix4x4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix4x4::Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                     float m9, float m10, float m11, float m12, float m13, float m14, float m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
{
}

void multiply(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b)
{
    // out may alias a or b.
    Matrix4x4 product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
    out = product;
}

void add(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b)
{
    for (int i = 0; i < 16; ++i)
        out.m[i] = a.m[i] + b.m[i];
}

void addInPlace(Matrix4x4& a, const Matrix4x4& b)
{
    add(a, a, b);
}

void transpose(Matrix4x4& m)
{
    // Starting at r + 1 swaps each off-diagonal pair once; starting at 0 would swap every pair
    // back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
        {
            const float t = m(r, c);
            m(r, c) = m(c, r);
            m(c, r) = t;
        }
}

Vector3D transformPoint(const Matrix4x4& m, const Vector3D& p)
{
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

Vector4D transformVector4(const Matrix4x4& m, const Vector4D& v)
{
    Vector4D out;
    // The results are written through a pointer to x, so Vector4D must keep x, y, z and w adjacent
    // in that order.
    float* o = &out.x;
    for (int c = 0; c < 4; ++c)
        o[c] = v.x * m(0, c) + v.y * m(1, c) + v.z * m(2, c) + v.w * m(3, c);
    return out;
}

void translate(Matrix4x4& m, const Vector3D& t)
{
    // Only the fourth row changes, and the sum reads only the other three, so no copy is needed.
    // With a matrix that scales by 2, t = (1, 0, 0) adds 2 to m(3, 0).
    for (int c = 0; c < 4; ++c)
        m(3, c) += t.x * m(0, c) + t.y * m(1, c) + t.z * m(2, c);
}

void scale(Matrix4x4& m, const Vector3D& s)
{
    const float factors[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) *= factors[r];
}

void rotate(Matrix4x4& m, float angleDegrees, const Vector3D& axis, bool normalizeAxis)
{
    // A negligible angle leaves the matrix untouched and skips the trigonometry.
    if (std::fabs(angleDegrees) < normalizeThreshold)
        return;
    Vector3D a = axis;
    if (normalizeAxis)
        a.normalize();
    const float c = std::cos(angleDegrees * degreesToRadians);
    const float s = std::sin(angleDegrees * degreesToRadians);
    const float k = 1.0f - c;
    // Axis-angle rotation for row vectors, which needs a unit axis. For 90 degrees about z the
    // first row is (0, 1, 0), so x turns towards y.
    const float r[3][3] = {{a.x * a.x * k + c, a.x * a.y * k + a.z * s, a.x * a.z * k - a.y * s},
                           {a.x * a.y * k - a.z * s, a.y * a.y * k + c, a.y * a.z * k + a.x * s},
                           {a.x * a.z * k + a.y * s, a.y * a.z * k - a.x * s, a.z * a.z * k + c}};
    // Each new row mixes all three old ones, so the results are gathered here before any is
    // written back. The fourth row, the translation, stays as it was.
    float rows[3][4];
    for (int i = 0; i < 3; ++i)
        for (int col = 0; col < 4; ++col)
            rows[i][col] = r[i][0] * m(0, col) + r[i][1] * m(1, col) + r[i][2] * m(2, col);
    for (int i = 0; i < 3; ++i)
        for (int col = 0; col < 4; ++col)
            m(i, col) = rows[i][col];
}

void affineInverse(Matrix4x4& out, const Matrix4x4& m)
{
    // Adjugate of the upper 3x3 over its determinant.
    const float a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const float d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const float g = m(2, 0), h = m(2, 1), i = m(2, 2);
    const float c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
    const float c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
    const float c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
    const float inv = 1.0f / (a * c00 + b * c10 + c * c20);
    const Vector3D t(m(3, 0), m(3, 1), m(3, 2));
    Matrix4x4 r(c00 * inv, c01 * inv, c02 * inv, 0, c10 * inv, c11 * inv, c12 * inv, 0, c20 * inv, c21 * inv,
                c22 * inv, 0, 0, 0, 0, 1);
    // r has no translation yet, so this passes t through the inverted 3x3 alone; its negative is
    // the inverse translation. Scaling by 2 with t = (4, 0, 0) inverts to scaling by 0.5 with (-2,
    // 0, 0).
    const Vector3D moved = transformPoint(r, t);
    r(3, 0) = -moved.x;
    r(3, 1) = -moved.y;
    r(3, 2) = -moved.z;
    // Written last, so out may be m itself.
    out = r;
}

void lookAt(Matrix4x4& out, const Vector3D& eye, const Vector3D& target, const Vector3D& up)
{
    Vector3D f = target - eye;
    f.normalize();
    // up need not be perpendicular to the view direction, since u is rebuilt from s and f, but it
    // must not be parallel to it or the cross product vanishes.
    Vector3D s = cross(f, up);
    s.normalize();
    Vector3D u = cross(s, f);
    u.normalize();
    // The axes fill the columns, and the last row moves the eye to the origin. With the eye at (0,
    // 0, 5) looking at the origin, the target lands at z = -5.
    out = Matrix4x4(s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, -dot(eye, s), -dot(eye, u),
                    dot(eye, f), 1);
}

void perspective(Matrix4x4& out, float fovDegrees, float aspect, float nearZ, float farZ)
{
    const float t = std::tan(fovDegrees * 0.5f * degreesToRadians);
    out = Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out.m[0] = 1.0f / (t * aspect);
    out.m[5] = 1.0f / t;
    out.m[10] = -(nearZ + farZ) / (farZ - nearZ);
    // Makes the resulting w equal to -z, the distance in front of the camera. With near 1 and far
    // 3, m[10] is -2 and m[14] is -3, so z = -1 gives depth -1 and z = -3 gives 3 / 3 = 1.
    out.m[11] = -1.0f;
    out.m[14] = -2.0f * nearZ * farZ / (farZ - nearZ);
}

void ortho(Matrix4x4& out, const Vector3D& minCorner, const Vector3D& maxCorner)
{
    const float l = minCorner.x, b = minCorner.y, n = minCorner.z;
    const float r = maxCorner.x, t = maxCorner.y, f = maxCorner.z;
    out = Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Maps l..r to -1..1: for 0..4 the factor is 0.5 and the offset -1. The corners must differ on
    // every axis.
    out.m[0] = 2.0f / (r - l);
    out.m[12] = -(l + r) / (r - l);
    out.m[5] = 2.0f / (t - b);
    out.m[13] = -(b + t) / (t - b);
    out.m[10] = depthRangeScale / (f - n);
    // depthRangeDivisor must be nonzero by the time this runs.
    out.m[14] = depthRangeOffset - (n + f) / ((f - n) * depthRangeDivisor);
    out.m[15] = 1.0f;
}

namespace
{

float sign(float v)
{
    // Zero stays zero, which centres the corner point below on an axis the plane does not lean
    // along.
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

} // namespace

void setObliqueNearPlane(Matrix4x4& p, const Vector4D& plane)
{
    // The camera-space point that p maps to the far-plane corner on the plane's side. It reads
    // m[10] and m[14], so it must be computed before they are overwritten.
    const Vector4D q((sign(plane.x) + p.m[8]) / p.m[0], (sign(plane.y) + p.m[9]) / p.m[5], -1.0f,
                     (1.0f + p.m[10]) / p.m[14]);
    // Scales the plane so that its value at q equals depthRangeScale; the plane must not pass
    // through q.
    const float k = depthRangeScale / dot(plane, q);
    // Only the third column, which yields depth, is replaced, so x, y and w project as before.
    p.m[2] = plane.x * k;
    p.m[6] = plane.y * k;
    p.m[10] = depthRangeBias + plane.z * k;
    p.m[14] = plane.w * k;
}

} // namespace QXE
