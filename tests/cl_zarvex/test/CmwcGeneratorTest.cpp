// The seed generator against the definition of the complementary-multiply-with-carry method.
#include "tests/cl_zarvex/CmwcGenerator.h"

#include <gtest/gtest.h>

namespace
{

// The method written out as its definition reads, with 64-bit arithmetic for the wrap test.
std::vector<uint32_t> definition(uint32_t seed, size_t count)
{
    const uint64_t phi = 2654435769u;
    std::vector<uint64_t> q(4096);
    q[0] = seed;
    q[1] = (seed + phi) % (uint64_t(1) << 32);
    q[2] = (seed + 2 * phi) % (uint64_t(1) << 32);
    for (uint64_t i = 3; i < 4096; ++i)
        q[i] = q[i - 3] ^ q[i - 2] ^ phi ^ i;
    uint64_t c = 362436;
    uint64_t i = 4095;
    std::vector<uint32_t> out;
    while (out.size() < count)
    {
        i = (i + 1) % 4096;
        const uint64_t t = 18782 * q[i] + c;
        c = t >> 32;
        uint64_t x = (t & 0xffffffffu) + c;
        if (x >= (uint64_t(1) << 32))
        {
            x = (x & 0xffffffffu) + 1;
            c += 1;
        }
        q[i] = 4294967294u - x;
        out.push_back(uint32_t(q[i]));
    }
    return out;
}

TEST(CmwcGeneratorTest, FollowsTheDefinitionPastTheFirstLapOfTheLag)
{
    // Three laps of the 4096 lag, so outputs that read replaced values are covered.
    const size_t count = 3 * 4096 + 17;
    for (uint32_t seed : {666u, 0u, 0xffffffffu})
    {
        CmwcGenerator generator(seed);
        EXPECT_EQ(generator.take(count), definition(seed, count)) << "seed " << seed;
    }
}

TEST(CmwcGeneratorTest, TheProcessWideStateContinuesFromCallToCall)
{
    // The state may have moved on in this process; a copy replays what it gives next.
    CmwcGenerator replay = CmwcGenerator::processWide();
    const std::vector<uint32_t> first = CmwcGenerator::processWide().take(1000);
    const std::vector<uint32_t> second = CmwcGenerator::processWide().take(1000);
    EXPECT_EQ(first, replay.take(1000));
    EXPECT_EQ(second, replay.take(1000));
    EXPECT_NE(first, second);
}

} // namespace
