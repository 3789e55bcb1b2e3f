/*
 * Provides the four-float counterpart of Vector3D, with w treated like the other components in all
 * the arithmetic. Adding two points therefore gives w = 2, and negating one gives w = -1.
 */
#pragma once

#include "engine/math/Vector3D.h"

namespace QXE
{

// Aligned as the device-side float4 it is copied into.
struct alignas(16) Vector4D
{
    // Here w is 0, unlike origin() and the conversion from Vector3D, which set it to 1.
    Vector4D() = default;
    Vector4D(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // A point: w = 1.
    explicit Vector4D(const Vector3D& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

    static Vector4D origin() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    void set(float x_, float y_, float z_, float w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

inline Vector4D scaled(const Vector4D& v, float s)
{
    return {s * v.x, s * v.y, s * v.z, s * v.w};
}

inline Vector4D operator-(const Vector4D& v)
{
    return {-v.x, -v.y, -v.z, -v.w};
}

inline Vector4D operator+(const Vector4D& a, const Vector4D& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// With a point as b, its w of 1 adds a.w unscaled, as a plane equation needs.
inline float dot(const Vector4D& a, const Vector4D& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

} // namespace QXE
