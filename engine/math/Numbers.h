#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QXE
{

// The C library's atof and atoi, but never following the C locale (a program may set a
// decimal comma): the leading number of the text, 0 when there is none.
float leadingFloat(std::string_view text);
int leadingInt(std::string_view text);
// Like sscanf with "%f" repeated: the numbers converted in a row from the text's start, at
// most count of them, each after optional white space.
int scanFloats(std::string_view text, float* out, int count);

// The value truncated toward zero when Int holds the result; nothing for a NaN, an infinity or
// a value past Int's range, whose conversion would be undefined.
template <typename Int> std::optional<Int> truncatedTo(double value)
{
    const double whole = std::trunc(value);
    // Both bounds are 0 or powers of two, exact in double for every integer type.
    if (whole >= static_cast<double>(std::numeric_limits<Int>::lowest()) &&
        whole < std::ldexp(1.0, std::numeric_limits<Int>::digits))
        return static_cast<Int>(whole);
    return std::nullopt;
}

// A time scaled by the scene's animation multiplier (in float), truncated to whole
// milliseconds. Throws std::range_error when the result is negative or past 32-bit signed
// milliseconds: a negative, huge or not-a-number multiplier from the scene file.
std::int32_t scaledTimeMs(std::uint32_t timeMs, float multiplier);

// The words of a line, split at white space.
std::vector<std::string> splitWords(std::string_view line);

} // namespace QXE
