/*
 * Provides a plain three-float vector whose helpers return new values, while set and normalize
 * change the object in place. Code that reads point arrays as packed floats relies on x, y and z
 * being the only data, in that order.
 */
#pragma once

#include <cmath>

namespace QXE
{

// Vectors shorter than this are left as they are by normalize.
constexpr float normalizeThreshold = 1e-7f;
constexpr float degreesToRadians = 0.017453292f;
constexpr float radiansToDegrees = 57.29578f;

struct Vector3D
{
    Vector3D() = default;
    Vector3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    void normalize();

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline Vector3D scaled(const Vector3D& v, float s)
{
    return {s * v.x, s * v.y, s * v.z};
}

inline Vector3D operator-(const Vector3D& a, const Vector3D& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline float dot(const Vector3D& a, const Vector3D& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Right-handed order: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the arguments flips
// the sign.
inline Vector3D cross(const Vector3D& a, const Vector3D& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(const Vector3D& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// t is not clamped: 0 gives a, 1 gives b, and 1.5 goes past b.
inline Vector3D lerp(const Vector3D& a, const Vector3D& b, float t)
{
    return {t * b.x + (1.0f - t) * a.x, t * b.y + (1.0f - t) * a.y, t * b.z + (1.0f - t) * a.z};
}

inline void Vector3D::normalize()
{
    const float l = length(*this);
    // A zero vector stays zero instead of becoming NaN.
    if (l > normalizeThreshold)
        set(x / l, y / l, z / l);
}

} // namespace QXE
