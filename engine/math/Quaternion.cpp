/*
 * Splits a unit quaternion into angle and axis, as w is the cosine of half the angle.
 */
#include "engine/math/Quaternion.h"

#include <cmath>

namespace QXE
{

void toAxisAngle(const Quaternion& q, float& angleDegrees, Vector3D& axis)
{
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Avoids dividing by a near-zero length, and acos of a w above 1, which is NaN.
    if (std::fabs(n) < normalizeThreshold || q.w > 1.0f)
    {
        angleDegrees = 0.0f;
        axis.set(0.0f, 1.0f, 0.0f);
        return;
    }
    angleDegrees = 2.0f * std::acos(q.w) * radiansToDegrees;
    axis.set(q.x / n, q.y / n, q.z / n);
}

} // namespace QXE
