/*
 * Feeds short script texts to the tokenizer, the value reader and the executor, and checks the
 * values they yield and the error text they print. The session tests go through ScriptFixture,
 * whose run() replaces the printed text at each call while variables and functions stay in the
 * session. A test that sets a variable and then uses it therefore needs its runs in that order,
 * and the error table builds a new fixture per case to start without variables. The conversion
 * tests at the end work on Variant alone, with no session.
 */
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <cmath>

namespace
{

struct TokenCase
{
    const char* source;
    std::vector<std::string> tokens;
};

TEST(ScriptTokenizer, SplitsWordsAndKeepsQuotedTextsWhole)
{
    // A quote with a partner further on starts a token of its own even inside a word, so ab"c d"e
    // gives three tokens, and blanks and line ends within it are kept. A quote without a partner
    // is an ordinary character: "unclosed ends at the next blank and y becomes a separate token.
    // The quotes stay in the token, so "" is still a token, unlike an empty source.
    const TokenCase cases[] = {
        {"one\r\ntwo", {"one", "two"}},
        {"one\ttwo", {"one", "two"}},
        {"  one   two  ", {"one", "two"}},
        {"\"a\nb\"", {"\"a\nb\""}},
        {"\"a  b\"", {"\"a  b\""}},
        {"\"a\r\tb\"", {"\"a\r\tb\""}},
        {"ab\"c d\"e", {"ab", "\"c d\"", "e"}},
        {"x \"unclosed y", {"x", "\"unclosed", "y"}},
        {"\"\"", {"\"\""}},
        {"a \" b", {"a", "\"", "b"}},
        {"", {}},
        {"\r\n\t ", {}},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokenize(c.source), c.tokens) << "source: " << c.source;
}

TEST(ScriptValueRules, NumbersAndWords)
{
    struct NumberCase
    {
        const char* token;
        bool isFloat;
        // Holds int and float expectations alike; a double represents a 32-bit int exactly, so the
        // cast back to int loses nothing.
        double value;
    };
    // A dot in the token makes it a float; without one it is an int read up to the first character
    // that does not fit. So 1e3 is the int 1, while 1.5e3 is the float 1500. Text with no leading
    // number gives 0. A value out of range also gives 0 and is not clamped: 2147483647 is kept,
    // 2147483648 becomes 0, and 1e39. becomes 0.0, not infinity.
    const NumberCase cases[] = {
        {"-5", false, -5},
        {"5.", true, 5.0},
        {"1e3", false, 1},
        {"1.5e3", true, 1500.0},
        {"12px", false, 12},
        {"abc", false, 0},
        {"}", false, 0},
        {"a.b", true, 0.0},
        {"2147483647", false, 2147483647.0},
        {"-2147483648", false, -2147483648.0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999", false, 0},
        {"1e39.", true, 0.0},
        {"0.25", true, 0.25},
    };
    for (const NumberCase& c : cases)
    {
        ScriptFixture script;
        const Variant value = script.one(c.token);
        if (c.isFloat)
        {
            ASSERT_TRUE(value.is<float>()) << c.token;
            EXPECT_FLOAT_EQ(*value.get<float>(), static_cast<float>(c.value)) << c.token;
        }
        else
        {
            ASSERT_TRUE(value.is<int>()) << c.token;
            EXPECT_EQ(*value.get<int>(), static_cast<int>(c.value)) << c.token;
        }
        // Malformed and out-of-range numbers are silent: they turn into 0 without a parse error.
        EXPECT_EQ(script.printed, "") << c.token;
    }
}

TEST(ScriptValueRules, KeywordsTextsAndMarkers)
{
    const std::pair<const char*, ScriptOperation::Code> operations[] = {
        {"+", ScriptOperation::Add},           {"-", ScriptOperation::Subtract},
        {"*", ScriptOperation::Multiply},      {"/", ScriptOperation::Divide},
        {"<", ScriptOperation::Less},          {"<=", ScriptOperation::LessEqual},
        {"==", ScriptOperation::Equal},        {">", ScriptOperation::Greater},
        {">=", ScriptOperation::GreaterEqual},
    };
    ScriptFixture script;
    for (const auto& [token, code] : operations)
    {
        const Variant value = script.one(token);
        ASSERT_TRUE(value.is<ScriptOperation>()) << token;
        EXPECT_EQ(value.get<ScriptOperation>()->code, code) << token;
    }
    EXPECT_EQ(*script.one("true").get<bool>(), true);
    EXPECT_EQ(*script.one("false").get<bool>(), false);
    // A ] outside a list yields the end marker itself, whereas a stray } falls under the number
    // rule and gives the int 0.
    EXPECT_TRUE(script.one("]").is<EndOfArray>());
    EXPECT_EQ(*script.one("\"two words\"").get<std::string>(), "two words");
    EXPECT_EQ(*script.one("\"\"").get<std::string>(), "");
    // A lone quote is a token that begins and ends with a quote: the empty text.
    const std::vector<Variant> loneQuote = script.run("a \" b");
    ASSERT_EQ(loneQuote.size(), 3u);
    EXPECT_EQ(*loneQuote[1].get<std::string>(), "");
}

TEST(ScriptValueRules, ListsOfEachKind)
{
    ScriptFixture script;
    // The first element fixes the list's type and the later ones are converted to it: 2.7 is cut
    // to 2 among ints, and 5 becomes an empty text among texts, because an int has no text form.
    EXPECT_EQ(*script.one("[ 1 2.7 3 ]").get<std::vector<int>>(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*script.one("[ 1.0 2 ]").get<std::vector<float>>(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(*script.one("[ \"a\" 5 \"b c\" ]").get<std::vector<std::string>>(),
              (std::vector<std::string>{"a", "", "b c"}));
    // An empty list, or one that starts with a bool, a list or a block, has no list type and
    // yields false. It is still read to its closing bracket, or one() would see more than one
    // value.
    for (const char* falseList : {"[ ]", "[ true 1 ]", "[ [ 1 ] 2 ]", "[ { x } 1 ]"})
    {
        const Variant value = script.one(falseList);
        ASSERT_TRUE(value.is<bool>()) << falseList;
        EXPECT_FALSE(*value.get<bool>()) << falseList;
    }
    // Elements are full values: variables and commands.
    script.run("#setVariable $n 4");
    // The command takes its three arguments from inside the list, 4 * 2 = 8, and leaves the ] to
    // close it.
    EXPECT_EQ(*script.one("[ $n #compare $n * 2 ]").get<std::vector<int>>(), (std::vector<int>{4, 8}));
}

TEST(ScriptValueRules, BlocksKeepNestedBraces)
{
    ScriptFixture script;
    // The outer braces delimit the block and are dropped; the inner pair is kept as tokens.
    // Nothing in the block runs until it is called.
    const Variant value = script.one("{ a { b } c }");
    ASSERT_TRUE(value.is<ScriptFunction*>());
    EXPECT_EQ((*value.get<ScriptFunction*>())->tokens, (std::vector<std::string>{"a", "{", "b", "}", "c"}));
}

TEST(ScriptExecutor, ReportsErrorsAndGoesOn)
{
    struct ErrorCase
    {
        const char* source;
        const char* printed;
        size_t valueCount;
    };
    // A failed statement yields no value, the tokens it has read are gone, and reading resumes at
    // the next one. In "#call 5 6" the 5 is consumed by the failure and 6 is the one value left;
    // in the first compare case 3 and 7 remain. A text that ends in the middle of a statement or
    // block yields nothing and prints nothing.
    const ErrorCase cases[] = {
        {"1 #nosuch 2", "parse error invalid command: nosuch\n", 2},
        {"$never 3", "parse error variable $never holds no value\n", 1},
        {"#setVariable $x $never 3", "parse error variable $never holds no value\n", 1},
        {"#call 5 6", "parse error call 1th parameter type must be ScriptFunction*\n", 1},
        {"#setVariable $x", "", 0},
        {"{ 1 2", "", 0},
        {"#compare 1 + 2 #compare 1 / 0 7", "parse error compare int division by zero\n", 2},
        {"#compare -2147483648 / -1", "parse error compare int division overflows: smallest int by -1\n", 0},
    };
    for (const ErrorCase& c : cases)
    {
        ScriptFixture script;
        const std::vector<Variant> values = script.run(c.source);
        EXPECT_EQ(script.printed, c.printed) << c.source;
        EXPECT_EQ(values.size(), c.valueCount) << c.source;
        EXPECT_TRUE(script.session->stack.empty()) << c.source;
    }
}

TEST(ScriptExecutor, ListNestingIsLimited)
{
    ScriptFixture script;
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "[ ";
    deep += "1";
    for (int i = 0; i < 40; ++i)
        deep += " ]";
    // Brackets left over after the failure can yield values of their own, so the count is open and
    // the 7 at the end serves as the mark that reading reached it.
    const std::vector<Variant> values = script.run(deep + " 7");
    EXPECT_NE(script.printed.find("parse error lists nested deeper than 32\n"), std::string::npos)
        << script.printed;
    // The tokens the failed statement consumed stay consumed; reading goes on after them.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(*values.back().get<int>(), 7);
}

TEST(ScriptExecutor, CommandNestingIsLimited)
{
    ScriptFixture script;
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "#setVariable $x ";
    script.run(deep + "1");
    // The tokens left after the failure start another chain that is again too deep, so the message
    // can appear more than once; hence a search, not a comparison of the whole text.
    EXPECT_NE(script.printed.find("parse error values nested deeper than 256\n"), std::string::npos);
}

TEST(ScriptExecutor, CallReadsTheFunctionBeforeTheCallersNextToken)
{
    ScriptFixture script;
    // The call yields the function itself as a value, then the body's 5 and 6 come before the
    // caller's 7.
    const std::vector<Variant> values = script.run("#call { 5 6 } 7");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_TRUE(values[0].is<ScriptFunction*>());
    EXPECT_EQ(*values[1].get<int>(), 5);
    EXPECT_EQ(*values[2].get<int>(), 6);
    EXPECT_EQ(*values[3].get<int>(), 7);
}

TEST(ScriptExecutor, AStatementAtAFunctionsEndTakesArgumentsFromTheCaller)
{
    ScriptFixture script;
    script.run("#setVariable $f { #setVariable $x }");
    script.run("#call $f 42");
    EXPECT_EQ(script.printed, "");
    EXPECT_EQ(*script.session->variable("x").get<int>(), 42);
    // Read to its end, the function left the stack with its position back at 0.
    ScriptFunction* f = *script.session->variable("f").get<ScriptFunction*>();
    EXPECT_EQ(f->position, 0);
    // This works because the position was reset: a function left at its end would run nothing, and
    // x would stay 42.
    script.run("#call $f 43");
    EXPECT_EQ(*script.session->variable("x").get<int>(), 43);
}

TEST(ScriptExecutor, ARunningFunctionIsNotPushedAgain)
{
    ScriptFixture script;
    script.run("#setVariable $f { #call $f 1 }");
    // The inner call finds $f still running and fails without a value. Reading goes on with the
    // body's 1 and then the caller's 2, which makes three values with the function itself.
    const std::vector<Variant> values = script.run("#call $f 2");
    EXPECT_NE(script.printed.find("parse error function called again before its end"), std::string::npos)
        << script.printed;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(*values[1].get<int>(), 1);
    EXPECT_EQ(*values[2].get<int>(), 2);
}

TEST(ScriptExecutor, VariablesAreCopiesAndNamesCompareByteForByte)
{
    ScriptFixture script;
    const Variant set = script.one("#setVariable $x 5");
    EXPECT_EQ(*set.get<int>(), 5);
    std::vector<Variant> read = script.run("$x");
    *read[0].get<int>() = 9;
    EXPECT_EQ(*script.session->variable("x").get<int>(), 5);
    script.run("$X");
    EXPECT_EQ(script.printed, "parse error variable $X holds no value\n");
    EXPECT_TRUE(script.session->variable("X").empty());
}

TEST(ScriptConversions, FollowTheScriptsRules)
{
    // Floats are cut toward zero, and NaN or a value too large for an int, such as 3e10, gives 0.
    // Other kinds are not coerced: the text "1" and the bool true both give the int 0, and the
    // float 0.5 is false.
    EXPECT_EQ(Variant(2.9f).toInt(), 2);
    EXPECT_EQ(Variant(-2.9f).toInt(), -2);
    EXPECT_EQ(Variant(3e10f).toInt(), 0);
    EXPECT_EQ(Variant(std::nanf("")).toInt(), 0);
    EXPECT_FLOAT_EQ(Variant(7).toFloat(), 7.0f);
    EXPECT_FALSE(Variant(0.5f).toBool());
    EXPECT_TRUE(Variant(2).toBool());
    EXPECT_FALSE(Variant(0).toBool());
    EXPECT_TRUE(Variant(true).toBool());
    EXPECT_EQ(Variant("1").toInt(), 0);
    EXPECT_EQ(Variant(true).toInt(), 0);
    EXPECT_FLOAT_EQ(Variant(true).toFloat(), 0.0f);
    EXPECT_EQ(Variant(5).toString(), "");
    EXPECT_EQ(Variant("text").toString(), "text");
    EXPECT_EQ(Variant(std::vector<int>{1}).toInt(), 0);
    EXPECT_EQ(Variant().toInt(), 0);
    EXPECT_EQ(Variant().toString(), "");
}

TEST(ScriptConversions, HandlesCloneValuesAndShareObjects)
{
    // The node lives on the stack, so no Variant may delete it. A copy holds its own handle to the
    // same node, and releasing b leaves a's handle in place.
    Node node;
    Variant a(&node);
    Variant b(a);
    EXPECT_EQ(*b.get<Node*>(), &node);
    b.release();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(*a.get<Node*>(), &node);

    Variant text(std::string("kept"));
    const Variant& same = text;
    // Self-assignment: freeing the old value before cloning the source would lose the text.
    text = same;
    EXPECT_EQ(*text.get<std::string>(), "kept");

    Variant copy(std::vector<int>{1, 2});
    Variant other = copy;
    other.get<std::vector<int>>()->push_back(3);
    EXPECT_EQ(copy.get<std::vector<int>>()->size(), 2u);
}

} // namespace
