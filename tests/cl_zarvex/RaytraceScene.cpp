/*
 * Matrix and vector helpers for the tracer's camera, and the camera itself. Points act as row
 * vectors: translation sits in row 3, and view * projection applies the view first. poseCamera
 * turns a world matrix into a view, inverts it, sets the projection and finally derives the corner
 * rays, which depend on both matrices.
 */
#include "tests/cl_zarvex/RaytraceScene.h"

#include "engine/scene/SceneHandler.h"

#include <cmath>

namespace QXE
{

Ray::Ray() : origin(Vector4D::origin()), direction(0.0f, 1.0f, 0.0f, 0.0f) {}

Ray::Ray(const Vector4D& rayOrigin, const Vector4D& rayDirection) : origin(rayOrigin), direction(rayDirection)
{
}

// The engine's projection and view serve the path tracer too: for points (w = 1) and an up
// direction (w = 0) the four-component forms give the same matrices.
Matrix4x4 perspectiveMatrix(float fovDegrees, float aspect, float nearZ, float farZ)
{
    Matrix4x4 m;
    perspective(m, fovDegrees, aspect, nearZ, farZ);
    return m;
}

Matrix4x4 lookAtMatrix(const Vector4D& eye, const Vector4D& target, const Vector4D& up)
{
    Matrix4x4 m;
    lookAt(m, {eye.x, eye.y, eye.z}, {target.x, target.y, target.z}, {up.x, up.y, up.z});
    return m;
}

Vector4D cross(const Vector4D& a, const Vector4D& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vector4D operator-(const Vector4D& a, const Vector4D& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vector4D operator/(const Vector4D& v, float s)
{
    return {v.x / s, v.y / s, v.z / s, v.w / s};
}

Vector4D negateXYZ(const Vector4D& v)
{
    return {-v.x, -v.y, -v.z, v.w};
}

// The vector must not be zero, since 0 / 0 would turn its components into NaN.
Vector4D normalize(const Vector4D& v)
{
    return v / std::sqrt(dot(v, v));
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 m;
    multiply(m, a, b);
    return m;
}

Vector4D transform(const Vector4D& v, const Matrix4x4& m)
{
    return transformVector4(m, v);
}

float determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

namespace
{

// The minor of element (row, column): the 3x3 determinant without that row and column.
float minor3x3(const Matrix4x4& m, int row, int column)
{
    float v[9];
    // Skipping one row and one column leaves exactly nine elements, stored row by row as
    // determinant3x3 takes them.
    int n = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != row && c != column)
                v[n++] = m(r, c);
    return determinant3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

float cofactor(const Matrix4x4& m, int row, int column)
{
    // Signs alternate like a chessboard: element (0, 0) keeps its minor's sign, element (0, 1)
    // flips it.
    const float sign = (row + column) % 2 == 0 ? 1.0f : -1.0f;
    return sign * minor3x3(m, row, column);
}

} // namespace

float determinant(const Matrix4x4& m)
{
    float d = 0.0f;
    for (int c = 0; c < 4; ++c)
        d += m(0, c) * cofactor(m, 0, c);
    return d;
}

Matrix4x4 inverse(const Matrix4x4& m)
{
    // A singular matrix comes back unchanged, so a caller can't tell it from a real inverse. Only
    // an exact zero counts; a tiny determinant still divides and gives large elements.
    const float d = determinant(m);
    if (d == 0.0f)
        return m;
    Matrix4x4 out;
    // The adjugate is the transposed cofactor matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = cofactor(m, c, r) / d;
    return out;
}

} // namespace QXE

RaytraceCamera::RaytraceCamera() = default;

void RaytraceCamera::setPerspective(float fovDegrees, float aspect, float nearZ, float farZ)
{
    // Half the vertical angle, converted to radians, gives half the near plane's height. With 90
    // degrees, nearZ 1 and aspect 2, top is about 1 and right about 2.
    const float h = std::tan(fovDegrees * 0.5f * 0.017453292f) * nearZ;
    top = h;
    bottom = -h;
    right = h * aspect;
    left = -h * aspect;
    near = nearZ;
    far = farZ;
    projection = QXE::perspectiveMatrix(fovDegrees, aspect, nearZ, farZ);
}

void RaytraceCamera::updateCornerRays()
{
    const QXE::Vector4D eye(cameraToWorld(3, 0), cameraToWorld(3, 1), cameraToWorld(3, 2),
                            cameraToWorld(3, 3));
    // Inverting the product undoes the projection first and then the view, taking clip space
    // straight to world space.
    const QXE::Matrix4x4 clipToWorld = QXE::inverse(view * projection);
    // Clip-space corners on the near plane: top left, top right, bottom left, bottom right.
    const QXE::Vector4D corners[4] = {{-1.0f, 1.0f, -1.0f, 1.0f},
                                      {1.0f, 1.0f, -1.0f, 1.0f},
                                      {-1.0f, -1.0f, -1.0f, 1.0f},
                                      {1.0f, -1.0f, -1.0f, 1.0f}};
    for (int k = 0; k < 4; ++k)
    {
        QXE::Vector4D p = QXE::transform(corners[k], clipToWorld);
        // The inverse projection leaves a w other than 1. Dividing by it yields the real world
        // position; without this, subtracting the eye would give a wrong direction.
        p = p / p.w;
        cornerRays[k] = QXE::Ray(eye, QXE::normalize(p - eye));
    }
}

void poseCamera(RaytraceCamera& camera, const QXE::Matrix4x4& world, float fovDegrees, float aspect)
{
    const QXE::Vector4D eye(world(3, 0), world(3, 1), world(3, 2), 1.0f);
    const QXE::Vector4D back(world(2, 0), world(2, 1), world(2, 2), 0.0f);
    // Row 2 of the world matrix points backwards, so the target lies ahead of the eye against that
    // row. Its w stays 1 - 0 = 1, a point.
    const QXE::Vector4D target = eye - back;
    const QXE::Vector4D up(world(1, 0), world(1, 1), world(1, 2), 0.0f);
    camera.view = QXE::lookAtMatrix(eye, target, up);
    camera.cameraToWorld = QXE::inverse(camera.view);
    camera.setPerspective(fovDegrees, aspect, 1.0f, 100.0f);
    camera.updateCornerRays();
}
