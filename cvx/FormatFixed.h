#pragma once

#include <string>

namespace cvx
{

// value in fixed-point notation with precision decimals, right-aligned in a field of width
// characters padded with fill. Independent of the C locale.
std::string formatFixed(double value, int width, int precision, char fill);

} // namespace cvx
