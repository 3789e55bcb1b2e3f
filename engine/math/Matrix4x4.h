#pragma once

#include "engine/math/Vector3D.h"
#include "engine/math/Vector4D.h"

namespace QXE
{

// 16 floats row after row; element m[4 * r + c] is row r, column c. Points are row vectors
// (p x M) with the translation in the fourth row, so A x B applies A first.
struct Matrix4x4
{
    // The identity.
    Matrix4x4();
    Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
              float m9, float m10, float m11, float m12, float m13, float m14, float m15);

    float& operator()(int row, int column) { return m[4 * row + column]; }
    float operator()(int row, int column) const { return m[4 * row + column]; }

    float m[16];
};

void multiply(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);
void add(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);
void addInPlace(Matrix4x4& a, const Matrix4x4& b);
void transpose(Matrix4x4& m);

// p x M with w = 1 and no division.
Vector3D transformPoint(const Matrix4x4& m, const Vector3D& p);
Vector4D transformVector4(const Matrix4x4& m, const Vector4D& v);

// M = T(t) x M: the translation happens before M.
void translate(Matrix4x4& m, const Vector3D& t);
// M = S(s) x M.
void scale(Matrix4x4& m, const Vector3D& s);
// M = R x M for the first three rows; +angle degrees about the axis, counter-clockwise seen
// from where the axis points.
void rotate(Matrix4x4& m, float angleDegrees, const Vector3D& axis, bool normalizeAxis);
// Inverse of an affine matrix whose upper 3x3 is invertible.
void affineInverse(Matrix4x4& out, const Matrix4x4& m);

// Right-handed view looking along -z.
void lookAt(Matrix4x4& out, const Vector3D& eye, const Vector3D& target, const Vector3D& up);
void perspective(Matrix4x4& out, float fovDegrees, float aspect, float nearZ, float farZ);
// Uses the engine's depth-range values.
void ortho(Matrix4x4& out, const Vector3D& minCorner, const Vector3D& maxCorner);
// Replaces the near plane of projection p by the plane (camera space), keeping the far plane
// as close as possible.
void setObliqueNearPlane(Matrix4x4& p, const Vector4D& plane);

} // namespace QXE
