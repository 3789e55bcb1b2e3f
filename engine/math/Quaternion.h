#pragma once

#include "engine/math/Vector3D.h"

namespace QXE
{

// Only used to turn orientation keys into an axis and an angle.
struct Quaternion
{
    Quaternion() = default;
    Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    void set(float w_, float x_, float y_, float z_)
    {
        w = w_;
        x = x_;
        y = y_;
        z = z_;
    }

    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Angle in degrees; a rotation too small to have an axis gives 0 about (0, 1, 0).
void toAxisAngle(const Quaternion& q, float& angleDegrees, Vector3D& axis);

} // namespace QXE
