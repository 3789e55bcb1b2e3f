/*
 * Pins down the JSON text that the serializer writes and the errors, limits and values that the
 * parser produces, down to single bytes. The small helpers at the top turn parsing and writing
 * into string comparisons: parse() lets a syntax error escape as an exception, while parseError()
 * collects it in a holder. Further down, work runs on a thread with a small stack to show that
 * nesting depth does not exhaust it. The last test switches the process locale and puts it back
 * before it compares anything.
 */
#include "zu/Json.h"

#include <clocale>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <pthread.h>
#include <stdexcept>
#include <string>

namespace
{

// With a null holder a syntax error is thrown, so a test that expects valid text fails by itself
// instead of going on with a null value.
zu::JsonValue parse(const std::string& text)
{
    zu::JsonValue v;
    zu::parseJson(v, text.c_str(), nullptr);
    return v;
}

std::string parseError(const std::string& text)
{
    zu::JsonValue v;
    zu::JsonParseError error;
    zu::parseJson(v, text.c_str(), &error);
    return error.failed ? error.message : "ok";
}

// Writes the number as the only element of a compact array and cuts off the brackets: 3 gives
// "[3]", and dropping the first and last character leaves "3".
std::string numberText(double n)
{
    zu::JsonValue v;
    v.push_back(n);
    std::string out;
    zu::serializeJson(v, out, true);
    return out.substr(1, out.size() - 2);
}

zu::JsonValue sample()
{
    zu::JsonValue v;
    v["a"] = 1.0;
    v["b"].push_back(1.0);
    v["b"].push_back(2.0);
    zu::JsonValue e;
    // Indexing a value that is not const creates the member, so this line alone gives e the key
    // "e" with a null value.
    e["e"];
    v["c"]["d"].push_back(e);
    return v;
}

TEST(JsonWriter, IndentedSampleIsByteExact)
{
    // Two array layouts appear here: "b" holds only numbers and stays on one line, while "d" holds
    // an object and puts its brackets and element on lines of their own. Each level indents by one
    // space, and the indented form ends with a newline that the compact form lacks.
    const char* expected = "{\n"
                           " \"a\": 1,\n"
                           " \"b\": [ 1, 2 ],\n"
                           " \"c\":\n"
                           " {\n"
                           "  \"d\":\n"
                           "  [\n"
                           "   {\n"
                           "    \"e\": null\n"
                           "   }\n"
                           "  ]\n"
                           " }\n"
                           "}\n";
    EXPECT_EQ(expected, zu::serializeJson(sample(), false));
    EXPECT_EQ("{\"a\":1,\"b\":[1,2],\"c\":{\"d\":[{\"e\":null}]}}", zu::serializeJson(sample(), true));
}

TEST(JsonWriter, EmptyContainers)
{
    zu::JsonValue a, o;
    a.makeArray();
    o.makeObject();
    EXPECT_EQ("[  ]\n", zu::serializeJson(a, false));
    EXPECT_EQ("{\n\n}\n", zu::serializeJson(o, false));
    EXPECT_EQ("[]", zu::serializeJson(a, true));
    EXPECT_EQ("{}", zu::serializeJson(o, true));
}

TEST(JsonWriter, LongScalarArraysWrapUnderTheFirstElement)
{
    zu::JsonValue v;
    for (int i = 0; i < 30; ++i)
        v["list"].push_back(1000.0 + i);
    const std::string text = zu::serializeJson(v, false);
    const std::string head = " \"list\": [ ";
    ASSERT_EQ(0u, text.find("{\n" + head + "1000, 1001"));
    const size_t firstBreak = text.find(",\n", 2);
    ASSERT_NE(std::string::npos, firstBreak);
    // head is 11 characters long, so this takes 13: eleven spaces that line up with the first
    // element, then "10", with which each number from 1000 to 1029 begins. The check therefore
    // holds wherever the wrap falls.
    const std::string continuation = text.substr(firstBreak + 2, head.size() + 2);
    EXPECT_EQ(std::string(head.size(), ' ') + "10", continuation);
    EXPECT_TRUE(parse(text)["list"].size() == 30);
}

struct NumberCase
{
    double value;
    const char* text;
};

TEST(JsonWriter, NumberRule)
{
    // The expected texts use six significant digits where these read back as the same double, and
    // more where they do not. 1e6 thus becomes "1e+06", but 1234567 would shrink to 1.23457e+06
    // and is written in full, and 0.1 + 0.2 needs 17 digits to differ from 0.3.
    const NumberCase cases[] = {{3, "3"},        {-0.0, "-0"},
                                {0.1, "0.1"},    {1234567, "1234567"},
                                {1e6, "1e+06"},  {0.1 + 0.2, "0.30000000000000004"},
                                {-2.5, "-2.5"},  {999999, "999999"},
                                {1e-7, "1e-07"}, {123456.75, "123456.75"}};
    for (const NumberCase& c : cases)
        EXPECT_EQ(c.text, numberText(c.value)) << c.text;
}

// JSON has no notation for NaN or infinity. Writing null keeps the text parseable, at the price
// that the number does not survive a round trip.
TEST(JsonWriter, NonFiniteNumbersBecomeNull)
{
    EXPECT_EQ("null", numberText(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ("null", numberText(std::numeric_limits<double>::infinity()));
    EXPECT_EQ("null", numberText(-std::numeric_limits<double>::infinity()));
}

TEST(JsonWriter, Escapes)
{
    zu::JsonValue v;
    v.push_back(zu::JsonValue(std::string("line\nquote\" back\\ tab\t /ä€")));
    EXPECT_EQ("[\"line\\u000aquote\\\" back\\\\ tab\\u0009 /ä€\"]", zu::serializeJson(v, true));
    zu::JsonValue back = parse(zu::serializeJson(v, true));
    EXPECT_STREQ("line\nquote\" back\\ tab\t /ä€", back[size_t(0)].string());
}

struct ErrorCase
{
    const char* text;
    const char* message;
};

TEST(JsonReader, SyntaxErrorsNameTheFirstBadByte)
{
    const ErrorCase cases[] = {
        {"42", "JSON parser error at line 1 byte 1"},
        {"[1,]", "JSON parser error at line 1 byte 4"},
        {"[\nx", "JSON parser error at line 2 byte 2"},
        {"[\r\nx", "JSON parser error at line 2 byte 2"},
        {"[\"abc", "JSON parser error at end of string"},
        {"{\"a\":1", "JSON parser error at end of string"},
        {"[1] /* open", "JSON parser error at end of string"},
        {"[1] x", "JSON parser error at line 1 byte 5"},
        {"[01]", "JSON parser error at line 1 byte 3"},
        {"[1.]", "JSON parser error at line 1 byte 4"},
        {"[tru]", "JSON parser error at line 1 byte 5"},
        {"[\"a\tb\"]", "JSON parser error at line 1 byte 4"},
        {"[1] // c", "JSON parser error at line 1 byte 6"},
        {"{\"a\" 1}", "JSON parser error at line 1 byte 6"},
        {"[\"\\udc00\"]", "JSON parser error at line 1 byte 8"},
        {"[\"\\ud800x\"]", "JSON parser error at line 1 byte 9"},
        {"[\"\\ud800\\u0041\"]", "JSON parser error at line 1 byte 14"},
        {"[1}", "JSON parser error at line 1 byte 3"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(c.message, parseError(c.text)) << c.text;
}

TEST(JsonReader, WithoutHolderErrorsAreThrownAndResultIsUntouched)
{
    zu::JsonValue v;
    // A known value goes in first, because the parser has already read the 1 when it meets the bad
    // bracket, and nothing of that partial result may reach v.
    v = 5.0;
    try
    {
        zu::parseJson(v, "[1,]", nullptr);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("JSON parser error at line 1 byte 4", e.what());
    }
    EXPECT_EQ(5.0, v.number());
}

TEST(JsonReader, HolderIsResetOnSuccess)
{
    zu::JsonParseError error;
    // The holder starts out as if left over from a failed parse, so a caller can reuse one holder
    // for several texts without clearing it.
    error.failed = true;
    error.message = "old";
    zu::JsonValue v;
    zu::parseJson(v, "[]", &error);
    EXPECT_FALSE(error.failed);
    EXPECT_TRUE(error.message.empty());
}

TEST(JsonReader, EmptyTextAndCommentsOnlyParseToNull)
{
    zu::JsonValue v;
    // The number is set before each parse, so a parser that returned early without assigning null
    // would be noticed.
    v = 1.0;
    zu::parseJson(v, "", nullptr);
    EXPECT_TRUE(v.isNull());
    v = 1.0;
    zu::parseJson(v, " /* nothing */ ", nullptr);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(2u, parse("/*a*/[/*b*/1/*c*/,2]/*d*/").size());
}

TEST(JsonReader, ValuesAndDuplicateKeys)
{
    zu::JsonValue v = parse("{\"a\":1,\"a\":2,\"n\":[0.5e1,-0,1E2,true,false,null,\"\"]}");
    EXPECT_EQ(1u, v["a"].isNumber() ? 1u : 0u);
    EXPECT_EQ(2.0, v["a"].number());
    const zu::JsonValue& n = v["n"];
    EXPECT_EQ(5.0, n[size_t(0)].number());
    // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(n[size_t(1)].number()));
    EXPECT_EQ(100.0, n[size_t(2)].number());
    EXPECT_TRUE(n[size_t(3)].boolean());
    EXPECT_FALSE(n[size_t(4)].boolean());
    EXPECT_TRUE(n[size_t(5)].isNull());
    EXPECT_STREQ("", n[size_t(6)].string());
}

TEST(JsonReader, Escapes)
{
    zu::JsonValue v = parse(R"(["\u000a\"\\\/\b\f\n\r\t\u00e4\u20AC", "\ud83d\ude00", "\u0000abc"])");
    EXPECT_STREQ("\n\"\\/\b\f\n\r\t\xc3\xa4\xe2\x82\xac", v[size_t(0)].string());
    EXPECT_STREQ("\xf0\x9f\x98\x80", v[size_t(1)].string());
    EXPECT_STREQ("", v[size_t(2)].string());
}

TEST(JsonReader, DeepNestingAndLongTokens)
{
    const int depth = 1000;
    std::string text(depth, '[');
    text += "\"" + std::string(10000, 'x') + "\"";
    text += std::string(depth, ']');
    zu::JsonValue v = parse(text);
    const zu::JsonValue* inner = &v;
    // Each step enters one array, so after 1000 steps inner points at the string in the middle.
    for (int i = 0; i < depth; ++i)
        inner = &(*inner)[size_t(0)];
    EXPECT_EQ(10000u, std::string(inner->string()).size());
    EXPECT_EQ(text,
              [&]
              {
                  std::string s;
                  zu::serializeJson(v, s, true);
                  return s;
              }());
}

// A small stack, as a library's worker thread may have. AddressSanitizer's red zones make every
// frame several times larger, so it gets as many times the room.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t smallStackBytes = 8 * 256 * 1024;
#else
constexpr std::size_t smallStackBytes = 256 * 1024;
#endif

// Runs work on a thread whose stack is small.
void onSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, smallStackBytes);
    pthread_t thread;
    auto call = [](void* arg) -> void*
    {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(JsonReader, NestingPastTheLimitFailsWithItsPositionEvenOnASmallStack)
{
    struct Case
    {
        int depth;
        std::string error;
    };
    // The limit itself still parses and one level more fails at the 1001st bracket. 200000 levels
    // must fail at that same byte, which shows that the parser stops there instead of descending
    // further.
    const Case cases[] = {
        {zu::maxJsonNesting, "ok"},
        {zu::maxJsonNesting + 1, "JSON parser error at line 1 byte 1001: nesting deeper than 1000 levels"},
        {200000, "JSON parser error at line 1 byte 1001: nesting deeper than 1000 levels"},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string(c.depth, '[') + std::string(c.depth, ']');
        onSmallStack(
            [&]
            {
                EXPECT_EQ(parseError(text), c.error) << "depth " << c.depth;
                zu::JsonValue v;
                zu::JsonParseError error;
                zu::parseJson(v, text.c_str(), &error);
                if (error.failed)
                    return;
                // The deepest document read is copied, written and freed on the same stack.
                const zu::JsonValue copy(v);
                std::string written;
                zu::serializeJson(copy, written, true);
                EXPECT_EQ(written, text);
            });
    }
    EXPECT_THROW(parse(std::string(200000, '{') + "}"), std::runtime_error);
}

TEST(JsonValue, ValuesNestedFarDeeperThanAnyTextAreFreedOnASmallStack)
{
    onSmallStack(
        []
        {
            // Building the tree in a loop gets round the parser's nesting limit. 256 KiB spread
            // over 200000 levels leaves little more than one byte each, so freeing cannot use a
            // stack frame per level.
            zu::JsonValue root;
            zu::JsonValue* inner = &root;
            for (int i = 0; i < 200000; ++i)
            {
                inner->push_back(zu::JsonValue());
                // The pointer stays valid because the array that holds this element gets no
                // further push_back.
                inner = &inner->back();
            }
            inner->push_back(1.0);
            root = zu::JsonValue(); // frees the old tree
            EXPECT_TRUE(root.isNull());
        });
}

TEST(JsonText, RoundTripIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // switch.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    // German locales use a decimal comma, so number conversion that follows the locale would stop
    // at the point in 0.5 or write "0,5". Both parsing and writing must therefore happen before
    // the locale is restored.
    zu::JsonValue v = parse("{\"x\":0.5,\"y\":[1.25e3,-0.001]}");
    std::string compact;
    zu::serializeJson(v, compact, true);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(0.5, v["x"].number());
    EXPECT_EQ("{\"x\":0.5,\"y\":[1250,-0.001]}", compact);
}

} // namespace
