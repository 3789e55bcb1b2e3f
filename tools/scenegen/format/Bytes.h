#pragma once

#include <cstring>
#include <string>

namespace scenegen
{

// Appends the value's bytes as they lie in memory: little-endian on the machines we build for.
template <typename T> void put(std::string& out, const T& value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

} // namespace scenegen
