/*
 * Sets the default light direction, about (0.425, 0.848, 0.317), by dividing the default position
 * by its length.
 */
#include "tests/cl_zarvex/RaytraceSettings.h"

#include <cmath>

RaytraceSettings::RaytraceSettings()
{
    const std::array<float, 4>& p = lightParams.position;
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    lightParams.direction = {p[0] / length, p[1] / length, p[2] / length, 0.0f};
}
