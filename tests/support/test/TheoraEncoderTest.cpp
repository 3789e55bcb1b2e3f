/*
 * Checks that encoding is repeatable, copes with sizes that are not multiples of 16 and throws on
 * bad settings.
 */
#include "tests/support/TheoraEncoder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

TEST(TheoraEncoder, SameFramesGiveSameBytes)
{
    const std::string first = theoraenc::patternClip(64, 48, 5);
    ASSERT_GT(first.size(), 100u);
    EXPECT_EQ(first.compare(0, 4, "OggS"), 0);
    EXPECT_EQ(first, theoraenc::patternClip(64, 48, 5));
    EXPECT_NE(first, theoraenc::patternClip(64, 48, 6));
}

TEST(TheoraEncoder, OddPictureSizesArePadded)
{
    // Both sides are padded to 32.
    EXPECT_GT(theoraenc::patternClip(30, 22, 2).size(), 100u);
}

TEST(TheoraEncoder, RefusesBadSettings)
{
    std::ostringstream out;
    theoraenc::Settings settings; // no size
    EXPECT_THROW(theoraenc::encode(out, settings, 1, [](int, std::uint8_t*) {}), std::runtime_error);
    // The size is now valid, so only the quality, one above the limit of 63, can cause the throw.
    settings.width = 16;
    settings.height = 16;
    settings.quality = 64;
    EXPECT_THROW(theoraenc::encode(out, settings, 1, [](int, std::uint8_t*) {}), std::runtime_error);
}
