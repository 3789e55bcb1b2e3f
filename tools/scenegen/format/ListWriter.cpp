/*
 * Builds 4x4 matrices stored row after row and turns floats into blank-separated text for the
 * scene's lists, with each number in a run going through the same single-value conversion.
 */
#include "tools/scenegen/format/ListWriter.h"

#include <charconv>
#include <stdexcept>

namespace scenegen
{

Matrix identityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix translationMatrix(float x, float y, float z)
{
    Matrix m = identityMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

std::string number(float value)
{
    // Negative zero reads as zero; writing it plainly keeps the lists tidy.
    if (value == 0.0f)
        value = 0.0f;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    if (result.ec != std::errc())
        throw std::runtime_error("a number does not fit its text");
    // to_chars adds no terminating zero, so the end of the text must come from result.ptr; 0.5f
    // gives the three characters 0.5.
    return std::string(text, result.ptr);
}

std::string numbers(const float* values, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i)
            out += ' ';
        out += number(values[i]);
    }
    return out;
}

} // namespace scenegen
