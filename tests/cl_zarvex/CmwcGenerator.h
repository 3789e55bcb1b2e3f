#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Marsaglia's complementary-multiply-with-carry generator with a lag of 4096 and the multiplier
// 18782: the source of the path tracer's per-pixel random seeds. A value type, so a test can copy
// the state and replay what follows.
class CmwcGenerator
{
public:
    static constexpr int lag = 4096;
    static constexpr uint64_t multiplier = 18782;
    // The golden-ratio constant of the standard initialisation.
    static constexpr uint32_t phi = 2654435769u;
    static constexpr uint32_t initialCarry = 362436;

    // The standard initialisation: Q[0] = seed, Q[1] = seed + phi, Q[2] = seed + 2 phi,
    // Q[i] = Q[i-3] ^ Q[i-2] ^ phi ^ i; carry 362436; the first step uses index 0.
    explicit CmwcGenerator(uint32_t seed);

    uint32_t next();
    // count outputs, in order.
    std::vector<uint32_t> take(std::size_t count);

    // The one state of the process, seeded with 666 and never reseeded: every calculator's seeds
    // continue the sequence of the calculators created before it. Touched only on the main thread.
    static CmwcGenerator& processWide();

private:
    uint32_t q[lag];
    uint32_t carry = initialCarry;
    uint32_t index = lag - 1;
};
