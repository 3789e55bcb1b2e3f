/*
 * Produces a repeatable sequence of 32-bit numbers. The seed fills the table, then each step
 * multiplies one entry, adds the carry and stores the output back in that entry.
 */
#include "tests/cl_zarvex/CmwcGenerator.h"

namespace
{

constexpr uint32_t processSeed = 666;
// The output is the complement of x against this value (the "complementary" of the name).
constexpr uint32_t lastValue = 4294967294u;

} // namespace

CmwcGenerator::CmwcGenerator(uint32_t seed)
{
    q[0] = seed;
    q[1] = seed + phi;
    q[2] = seed + phi + phi;
    for (uint32_t i = 3; i < lag; ++i)
        q[i] = q[i - 3] ^ q[i - 2] ^ phi ^ i;
}

uint32_t CmwcGenerator::next()
{
    index = (index + 1) & (lag - 1);
    const uint64_t t = multiplier * q[index] + carry;
    carry = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + carry;
    // An unsigned sum below its addend has wrapped: low word 4294967295 plus carry 1 gives 0,
    // corrected to x = 1 and carry 2.
    if (x < carry)
    {
        ++x;
        ++carry;
    }
    q[index] = lastValue - x;
    return q[index];
}

std::vector<uint32_t> CmwcGenerator::take(std::size_t count)
{
    std::vector<uint32_t> values(count);
    for (uint32_t& value : values)
        value = next();
    return values;
}

CmwcGenerator& CmwcGenerator::processWide()
{
    static CmwcGenerator generator(processSeed);
    return generator;
}
