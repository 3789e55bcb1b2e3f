// The diagnostic test's check of what came back from the device.
#include "tests/cl_vesk/DiagQueries.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

std::vector<float> pattern(int count)
{
    std::vector<float> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = DiagQueries::expected(i);
    return values;
}

TEST(DiagCopyCheck, PatternRepeatsZeroTo1023)
{
    EXPECT_EQ(DiagQueries::expected(0), 0.0f);
    EXPECT_EQ(DiagQueries::expected(1023), 1023.0f);
    EXPECT_EQ(DiagQueries::expected(1024), 0.0f);
    EXPECT_EQ(DiagQueries::expected(DiagQueries::elementCount - 1), 1023.0f);
}

TEST(DiagCopyCheck, FindsTheFirstWrongElement)
{
    constexpr int count = 10000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<int> wrong; // elements changed, in any order
        float value;
        int first;
    };
    const Case cases[] = {
        {{}, 0.0f, -1},
        {{0}, 5.0f, 0},
        {{1023}, -1.0f, 1023}, // last of the first period
        {{1024}, 1.0f, 1024},  // first of the second period
        {{count - 1}, 0.0f, count - 1},
        {{9000, 17}, nan, 17},
        {{1024}, -0.0f, 1024}, // a copy keeps every bit: minus zero is not the zero sent
    };
    for (const Case& c : cases)
    {
        std::vector<float> values = pattern(count);
        for (int index : c.wrong)
            values[index] = c.value;
        EXPECT_EQ(DiagQueries::firstMismatch(values), c.first);
    }
}

} // namespace
