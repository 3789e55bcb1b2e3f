#pragma once

#include <array>
#include <string>

namespace scenegen
{

// 16 floats row after row, the translation in the fourth row, as the engine's lists hold them.
using Matrix = std::array<float, 16>;

Matrix identityMatrix();
Matrix translationMatrix(float x, float y, float z);

// The shortest text that reads back as the same float, whatever the C locale.
std::string number(float value);
// The numbers separated by blanks.
std::string numbers(const float* values, std::size_t count);
inline std::string numbers(const Matrix& m)
{
    return numbers(m.data(), m.size());
}

} // namespace scenegen
