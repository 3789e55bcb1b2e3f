/*
 * Checks how a Formatter fills %s marks from arguments and how it turns values into text. The
 * FillCase rows feed one parameterised test that adds arguments one at a time with the % operator
 * and then reads str(), while the plain test hands over its arguments in a single format() call. A
 * new filling rule takes one more row.
 */
#include "zu/Formatter.h"

#include <gtest/gtest.h>

namespace
{

struct FillCase
{
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
};

class FormatterFill : public ::testing::TestWithParam<FillCase>
{
};

TEST_P(FormatterFill, FillsPlaceholdersInOrder)
{
    const FillCase& c = GetParam();
    zu::Formatter f(c.pattern);
    for (const std::string& a : c.args)
        f % a;
    EXPECT_EQ(c.expected, f.str());
    EXPECT_EQ(c.expected, f.str()) << "str() must not consume the arguments";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatterFill,
    ::testing::Values(FillCase{"a%sb%sc", {"X"}, "aXbc"},       // missing argument vanishes
                      FillCase{"a%sb", {"X", "Y", "Z"}, "aXb"}, // extra arguments ignored
                      FillCase{"100%", {}, "100%"},             // lone trailing percent kept
                      FillCase{"%%s", {"X"}, "%s"},             // escaped percent
                      FillCase{"%d and %s", {"X"}, "%d and X"}, // other pairs copied, no argument used
                      FillCase{"", {"X"}, ""}, FillCase{"%s%s", {"1", "2"}, "12"}));

TEST(Formatter, ConvertsNumbersLikeADefaultStream)
{
    // Floating point values get a stream's default six significant digits, so 3.14159265 becomes
    // 3.14159 and 1000000.0 becomes 1e+06, while the largest 64-bit integer keeps its 20 digits.
    EXPECT_EQ("-7 42 3.14159 1e+06 0.5 18446744073709551615",
              zu::Formatter("%s %s %s %s %s %s")
                  .format(-7, 42u, 3.14159265, 1000000.0, 0.5f, 18446744073709551615ull));
    EXPECT_EQ("OpenCL error CL_X [-5]\nfile: a.cpp, line: 12",
              zu::Formatter("OpenCL error %s [%s]\nfile: %s, line: %s").format("CL_X", -5, "a.cpp", 12));
    EXPECT_EQ("no arguments", zu::Formatter("no arguments").format());
}

} // namespace
