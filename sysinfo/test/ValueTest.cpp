/*
 * Checks a value that is held as text plus a type tag. One table drives the setters and compares
 * the text and tag they leave; a second stores plain strings and reads them back through the bool,
 * int, long and double getters. The last test repeats formatting and parsing under a changed
 * global locale, which it must restore because the whole process shares it.
 */
#include "sysinfo/Value.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <string>

using sysinfo::Value;

namespace
{

// Lets a table row be built in one expression: the callback fills a fresh Value, so no row sees
// text or a tag left by another.
Value made(const std::function<void(Value&)>& set)
{
    Value value;
    set(value);
    return value;
}

Value stringValue(const std::string& text)
{
    Value value;
    value.setString(text);
    return value;
}

} // namespace

TEST(ValueTest, SettersWriteTextAndTag)
{
    // The double rows fix six significant digits without trailing zeros: 3.14159265 becomes
    // 3.14159 and 1920.0 becomes 1920. At that precision 1234567.0 needs an exponent, and its last
    // digits are lost from the text.
    const struct
    {
        Value value;
        const char* text;
        const char* type;
    } cases[] = {
        {made([](Value& v) { v.setBool(true); }), "1", "bool"},
        {made([](Value& v) { v.setBool(false); }), "0", "bool"},
        {made([](Value& v) { v.setInt(-5); }), "-5", "int"},
        {made([](Value& v) { v.setInt(1920); }), "1920", "int"},
        {made([](Value& v) { v.setInt(std::numeric_limits<int32_t>::min()); }), "-2147483648", "int"},
        {made([](Value& v) { v.setLong(8589934592); }), "8589934592", "long"},
        {made([](Value& v) { v.setLong(std::numeric_limits<int64_t>::min()); }), "-9223372036854775808",
         "long"},
        {made([](Value& v) { v.setDouble(0.875); }), "0.875", "double"},
        {made([](Value& v) { v.setDouble(0.87); }), "0.87", "double"},
        {made([](Value& v) { v.setDouble(1920.0); }), "1920", "double"},
        {made([](Value& v) { v.setDouble(3.14159265); }), "3.14159", "double"},
        {made([](Value& v) { v.setDouble(1234567.0); }), "1.23457e+06", "double"},
        {made([](Value& v) { v.setDouble(0.00001); }), "1e-05", "double"},
        {made([](Value& v) { v.setDouble(-2.5); }), "-2.5", "double"},
        {made([](Value& v) { v.setString(" any text "); }), " any text ", "string"},
        {made([](Value& v) { v.setString(""); }), "", "string"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.value.text(), c.text);
        EXPECT_EQ(c.value.type(), c.type) << c.text;
    }
}

TEST(ValueTest, SettingAgainReplacesTextAndTag)
{
    Value value;
    value.setString("abc");
    value.setInt(7);
    EXPECT_EQ(value.text(), "7");
    EXPECT_EQ(value.type(), "int");
}

TEST(ValueTest, TextParsesLikeStreamExtraction)
{
    // Leading blanks are skipped and parsing stops at the first character that does not fit, so "
    // 17px" gives 17. asBool is true only where the leading integer is exactly 1, hence true for
    // "1.9" but not for "2" or "true". An integer out of range gives 0, not the nearest limit:
    // 2147483648 is 0 as int but intact as long.
    const struct
    {
        const char* text;
        bool asBool;
        int32_t asInt;
        int64_t asLong;
        double asDouble;
    } cases[] = {
        {"1", true, 1, 1, 1.0},
        {"0", false, 0, 0, 0.0},
        {"2", false, 2, 2, 2.0},
        {"true", false, 0, 0, 0.0},
        {"false", false, 0, 0, 0.0},
        {"12abc", false, 12, 12, 12.0},
        {" 7", false, 7, 7, 7.0},
        {" 17px", false, 17, 17, 17.0},
        {"1.9", true, 1, 1, 1.9},
        {"-3", false, -3, -3, -3.0},
        {"abc", false, 0, 0, 0.0},
        {"", false, 0, 0, 0.0},
        {"2147483648", false, 0, 2147483648, 2147483648.0},
        {"-2147483648", false, std::numeric_limits<int32_t>::min(), -2147483648LL, -2147483648.0},
        {"9223372036854775808", false, 0, 0, 9223372036854775808.0},
        {"1.23457e+06", true, 1, 1, 1234570.0},
    };
    for (const auto& c : cases)
    {
        const Value value = stringValue(c.text);
        EXPECT_EQ(value.toBool(), c.asBool) << '"' << c.text << '"';
        EXPECT_EQ(value.toInt(), c.asInt) << '"' << c.text << '"';
        EXPECT_EQ(value.toLong(), c.asLong) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(value.toDouble(), c.asDouble) << '"' << c.text << '"';
    }
}

TEST(ValueTest, NumbersIgnoreTheGlobalLocale)
{
    // Under this facet a plain stream would write 1234.5 as 1.234,5 and 1234567 as 1.234.567, so
    // the texts expected below show that the global locale is not used.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The new locale owns the facet and deletes it. The checks that follow are EXPECT, not ASSERT,
    // so a failing one still reaches the restore at the end.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));

    Value value;
    value.setDouble(1234.5);
    EXPECT_EQ(value.text(), "1234.5");
    EXPECT_DOUBLE_EQ(value.toDouble(), 1234.5);
    value.setLong(1234567);
    EXPECT_EQ(value.text(), "1234567");
    EXPECT_EQ(value.toLong(), 1234567);

    std::locale::global(saved);
}
