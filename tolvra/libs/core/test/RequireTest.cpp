/*
 * Checks the text a failed requirement carries: how message and location are joined, what the
 * macros put into the location, and where long texts are cut. The macros are reached through
 * Widget, so that the location has a qualified function name to look for.
 */
#include "zu/Require.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

struct Widget
{
    static void check(int n) { ZU_REQUIRE(n > 0); }
    static void checkWithMessage(int n) { ZU_REQUIRE_MSG(n > 0, "n must be positive"); }
};

TEST(Require, DescribeHasFourForms)
{
    EXPECT_EQ("Required condition not met. Msg: \"m\", w", zu::require_failed::describe("m", "w"));
    EXPECT_EQ("Required condition not met. Msg: \"m\"", zu::require_failed::describe("m", ""));
    EXPECT_EQ("Required condition not met, w", zu::require_failed::describe("", "w"));
    // A null message counts as an empty one: both leave out the "Msg:" part.
    EXPECT_EQ("Required condition not met, w", zu::require_failed::describe(nullptr, "w"));
    EXPECT_EQ("Required condition not met.", zu::require_failed::describe(nullptr, nullptr));
}

TEST(Require, FailedCheckNamesConditionFunctionFileAndLine)
{
    try
    {
        Widget::check(0);
        FAIL() << "no exception";
    }
    catch (const zu::require_failed& e)
    {
        const std::string what = e.what();
        // Position 0 pins the start of the text; what stands before "Widget::check" is left open,
        // as compilers spell the unnamed namespace differently.
        EXPECT_EQ(0u, what.find("Required condition not met, cond: (n > 0) in ")) << what;
        EXPECT_NE(std::string::npos, what.find("Widget::check, file: ")) << what;
        EXPECT_NE(std::string::npos, what.find("RequireTest.cpp:#")) << what;
        EXPECT_TRUE(e.message.empty());
        EXPECT_EQ(what, "Required condition not met, " + e.where);
    }
}

TEST(Require, MessageIsCarried)
{
    try
    {
        Widget::checkWithMessage(-1);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // Reached only while require_failed derives from std::runtime_error, which callers may
        // catch instead.
        EXPECT_EQ(0u, std::string(e.what()).find(
                          "Required condition not met. Msg: \"n must be positive\", cond: ("));
    }
}

TEST(Require, ThrowRequireFailedFormatsTheLocation)
{
    try
    {
        zu::throwRequireFailed("x", "f.cpp", 7, "ns::C::m", nullptr);
    }
    catch (const zu::require_failed& e)
    {
        EXPECT_EQ("cond: (x) in ns::C::m, file: f.cpp:#7", e.where);
    }
}

TEST(Require, LongTextsAreCut)
{
    const std::string longMessage(5000, 'x');
    zu::require_failed e(longMessage.c_str(), "w");
    // Each text has its own limit: message keeps 2047 of the 5000 characters, though what() spends
    // part of its 2047 on the words before them.
    EXPECT_EQ(2047u, std::string(e.what()).size());
    EXPECT_EQ(2047u, e.message.size());
}

} // namespace
