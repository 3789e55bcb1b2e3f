#pragma once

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

// The words of a line, split at white space.
std::vector<std::string> splitWords(std::string_view line);

} // namespace QXE
