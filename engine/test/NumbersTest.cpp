/*
 * Pins the edges of two conversions. truncatedTo drops the fraction of a double and answers an
 * empty optional when the whole part does not fit the integer type; scaledTimeMs multiplies
 * milliseconds by a float and throws std::range_error when the product is no usable time. The
 * values sit on both sides of each limit, with NaN and the infinities beside them.
 */
#include "engine/math/Numbers.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>

namespace
{

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

} // namespace

TEST(EngineNumbers, TruncatesOnlyWhatTheIntegerTypeHolds)
{
    const struct
    {
        // The expected results are 64-bit so that one type holds both -2147483648 and 4294967295.
        double value;
        std::optional<std::int64_t> asInt32;
        std::optional<std::int64_t> asUint32;
    } cases[] = {
        {3.9, 3, 3},
        {-3.9, -3, std::nullopt},
        {-0.5, 0, 0},
        {2147483647.9, 2147483647, 2147483647},
        {2147483648.0, std::nullopt, 2147483648},
        {-2147483648.9, -2147483648LL, std::nullopt},
        {-2147483649.0, std::nullopt, std::nullopt},
        {4294967295.5, std::nullopt, 4294967295},
        {4294967296.0, std::nullopt, std::nullopt},
        {3e9, std::nullopt, 3000000000},
        {1e30, std::nullopt, std::nullopt},
        {notANumber, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto asInt32 = QXE::truncatedTo<std::int32_t>(c.value);
        const auto asUint32 = QXE::truncatedTo<std::uint32_t>(c.value);
        EXPECT_EQ(asInt32.has_value(), c.asInt32.has_value()) << c.value;
        EXPECT_EQ(asUint32.has_value(), c.asUint32.has_value()) << c.value;
        // Presence is compared above; the values are read only when both sides have one, so a
        // mismatch is reported without dereferencing an empty optional.
        if (asInt32 && c.asInt32)
        {
            EXPECT_EQ(*asInt32, *c.asInt32) << c.value;
        }
        if (asUint32 && c.asUint32)
        {
            EXPECT_EQ(*asUint32, *c.asUint32) << c.value;
        }
    }
    EXPECT_EQ(QXE::truncatedTo<std::int64_t>(-9223372036854775808.0),
              std::numeric_limits<std::int64_t>::min());
    // The largest int64, 2^63 - 1, has no exact double and rounds up to 2^63, so the upper bound
    // has to exclude 2^63 itself.
    EXPECT_FALSE(QXE::truncatedTo<std::int64_t>(9223372036854775808.0));
}

TEST(EngineNumbers, ScaledTimeIsWholeMillisecondsOrAnError)
{
    EXPECT_EQ(QXE::scaledTimeMs(1000, 1.5f), 1500);
    // 4001 times 0.5 is 2000.5; the half millisecond is dropped.
    EXPECT_EQ(QXE::scaledTimeMs(4001, 0.5f), 2000);
    EXPECT_EQ(QXE::scaledTimeMs(0, -1.0f), 0) << "no time yet is no time whatever the multiplier";
    EXPECT_EQ(QXE::scaledTimeMs(4000000000u, 0.5f), 2000000000);
    // With 3000 ms, -1 gives a negative time and 1000000 gives 3e9, more than a signed 32-bit
    // integer holds.
    for (float multiplier : {-1.0f, 1e30f, 1000000.0f, notANumber, inf})
    {
        try
        {
            QXE::scaledTimeMs(3000, multiplier);
            ADD_FAILURE() << multiplier << " gave a time";
        }
        catch (const std::range_error& e)
        {
            EXPECT_EQ(
                std::string(e.what()).find("scene time out of range: 3000 ms times the animation multiplier"),
                0u)
                << e.what();
        }
    }
}
