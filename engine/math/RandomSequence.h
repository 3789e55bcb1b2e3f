#pragma once

#include <cstdint>

namespace QXE
{

// A reproducible pseudo-random sequence read from a fixed table: particle emission and light
// flicker look the same on every run. Two sequences with the same counter give the same values.
class RandomSequence
{
public:
    RandomSequence() = default;
    explicit RandomSequence(std::int32_t start) : counter(start) {}

    // In [0, 1).
    float next();
    float range(float a, float b) { return a + next() * (b - a); }
    // In [-1, 1).
    float symmetric() { return (next() - 0.5f) * 2.0f; }

    std::int32_t counter = 0;
};

constexpr int randomTableSize = 1000;
extern const std::uint16_t randomTable[randomTableSize];

} // namespace QXE
