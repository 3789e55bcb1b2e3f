/*
 * Runs script statements given as text and checks the values they yield, the errors they print and
 * the node graph they build. Source text goes to the fixture's run or one, which hand back what
 * the session read as Variants, while error texts gather in printed. Objects made by create
 * statements are reached by variable name through object, which gives null when the variable holds
 * another kind. The compare and error tables use a fresh fixture for each case; the other script
 * tests keep one, so later statements build on earlier variables. The last test drives the command
 * and creator registries directly, without a script.
 */
#include "tests/cl_morlund/AnimationNodes.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <cmath>

namespace
{

using IntPairTrack = InterpolateNode<VectorAttribute<2, int>>;
using FloatPairTrack = InterpolateNode<VectorAttribute<2, float>>;

// The type held by expected counts as much as its value, since the test picks its check from it:
// Variant(3) demands an int, and a result of 3.0 would fail.
struct CompareCase
{
    const char* source;
    Variant expected;
};

TEST(ScriptCompare, EvaluatesIntsAndFloats)
{
    // Int division cuts toward zero, so -7 / 2 gives -3, and int addition wraps from 2147483647 to
    // the smallest int, written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int. In the last two rows the inner #compare 0.0 / 0.0 supplies a NaN as operand, which
    // equals nothing, itself included, and is not less than 1.0.
    const CompareCase cases[] = {
        {"#compare 7 / 2", Variant(3)},
        {"#compare -7 / 2", Variant(-3)},
        {"#compare 7.0 / 2.0", Variant(3.5f)},
        {"#compare 2 + 3", Variant(5)},
        {"#compare 2 - 3", Variant(-1)},
        {"#compare 4 * -3", Variant(-12)},
        {"#compare 2147483647 + 1", Variant(-2147483647 - 1)},
        {"#compare 1.5 * 2.0", Variant(3.0f)},
        {"#compare 1.5 - 2.0", Variant(-0.5f)},
        {"#compare 2 <= 2", Variant(true)},
        {"#compare 2 >= 2", Variant(true)},
        {"#compare 2 < 2", Variant(false)},
        {"#compare 2 > 1", Variant(true)},
        {"#compare 2 == 2", Variant(true)},
        {"#compare 2.5 == 2.5", Variant(true)},
        {"#compare 1.0 < 2.0", Variant(true)},
        {"#compare #compare 0.0 / 0.0 == #compare 0.0 / 0.0", Variant(false)},
        {"#compare #compare 0.0 / 0.0 < 1.0", Variant(false)},
    };
    for (const CompareCase& c : cases)
    {
        ScriptFixture script;
        const Variant value = script.one(c.source);
        // A rejected statement prints its text, so an empty string shows that the case was
        // evaluated without an error.
        EXPECT_EQ(script.printed, "") << c.source;
        // get yields null for a type the Variant does not hold, so the branch taken follows the
        // expected type; the final else is bool, the one type left in the table.
        if (const int* expected = c.expected.get<int>())
        {
            // The type is asserted before the value is dereferenced, because get on another type
            // gives a null pointer. A failure here ends the whole test, later cases included.
            ASSERT_TRUE(value.is<int>()) << c.source;
            EXPECT_EQ(*value.get<int>(), *expected) << c.source;
        }
        else if (const float* expected = c.expected.get<float>())
        {
            ASSERT_TRUE(value.is<float>()) << c.source;
            EXPECT_FLOAT_EQ(*value.get<float>(), *expected) << c.source;
        }
        else
        {
            ASSERT_TRUE(value.is<bool>()) << c.source;
            EXPECT_EQ(*value.get<bool>(), *c.expected.get<bool>()) << c.source;
        }
    }
}

// error is the bare message: the printed form adds "parse error " in front and a line break
// behind, while the raised ScriptError carries the message alone.
struct ErrorCase
{
    const char* source;
    const char* error;
};

// Every rejected statement prints its text; the tokens it read stay consumed.
TEST(ScriptCommands, RejectArgumentsWithTheirTexts)
{
    // An interpolate node with 9 components cannot be made, so $null holds a Node pointer that is
    // null. It passes the type check and reaches the separate null check, whereas a 1 in the same
    // place fails on its type.
    const std::string setUp = "#setVariable $n #createNode \"dummy\" "
                              "#setVariable $v #createAttribute \"valueAttribute\" \"int\" "
                              "#setVariable $w #createAttribute \"vectorAttribute\" 2 \"float\" "
                              "#setVariable $null #createNode \"interpolate\" 9 \"int\" [ 0.0 ] [ 1 ] ";
    // Connecting $n to itself is the shortest possible cycle. In the row with index 9 the nested
    // #getNodeAttribute finds nothing and yields a null attribute pointer; its type is right, so
    // the general error appears instead of the type error. $w is a valid attribute, but a vector,
    // whose value #getAttributeValue does not read.
    const ErrorCase cases[] = {
        {"#compare 1 < 2.0", "the 1th and 3rd parameter type must be same (int or float)"},
        {"#compare 1 2 3", "call 2nd parameter type must be ScriptOperation"},
        {"#compare \"a\" == \"a\"", "the 1th and 3rd parameter type must be same (int or float)"},
        {"#compare 5 / 0", "compare int division by zero"},
        {"#if 1 { A } { B }", "call 1th parameter type must be boolean"},
        {"#if true 1 { B }", "call 2nd parameter type must be ScriptFunction*"},
        {"#if true { A } 1", "call 3rd parameter type must be ScriptFunction*"},
        {"#call 1", "call 1th parameter type must be ScriptFunction*"},
        {"#setVariable x 5", "variant don't exist"},
        {"#connectNode 1 $n", "connectNode 1th attribute type must be Node*"},
        {"#connectNode $n 1", "connectNode 2nd attribute type must be Node*"},
        {"#connectNode $null $n", "connectNode 1th attribute(Node*) is null"},
        {"#connectNode $n $null", "connectNode 2nd attribute(Node*) is null"},
        {"#connectNode $n $n", "connectNode would close a cycle: the node is an input of its input"},
        {"#getNodeAttribute 1 0", "getNodeAttribute 1th attribute type must be Node*"},
        {"#getNodeAttribute $n 1.0", "getNodeAttribute 2nd attribute type must be int"},
        {"#getNodeAttribute $null 0", "getNodeAttribute 1th attribute(Node*) is null"},
        {"#setNodeAttribute 1 0 $v", "setNodeAttribute 1th attribute type must be Node*"},
        {"#setNodeAttribute $n \"0\" $v", "setNodeAttribute 2nd attribute type must be int"},
        {"#setNodeAttribute $n 0 $n", "setNodeAttribute 3rd attribute type must be NodeAttribute*"},
        {"#setNodeAttribute $null 0 $v", "setNodeAttribute 1th attribute(Node*) is null"},
        {"#setAttributeValue 1 2", "setAttributeValue 1th attribute type must be NodeAttribute*"},
        {"#setAttributeValue #getNodeAttribute $n 9 1", "setAttributeValue error"},
        {"#getAttributeValue $n", "getAttributeValue 1th attribute type must be NodeAttribute*"},
        {"#getAttributeValue $w", "getAttributeValue error"},
        {"#createAttribute \"valueAttribute\" \"double\"", "ValueAttribute 1th attribute unknown: double"},
        {"#createAttribute \"valueAttribute\" 1", "ValueAttribute 1th attribute type must be string"},
        {"#createAttribute \"vectorAttribute\" 4 \"float\"", "VectorAttribute::create unsupported type"},
        {"#createAttribute \"vectorAttribute\" 2 \"half\"", "VectorAttribute::create unsupported type"},
        {"#createAttribute \"vectorAttribute\" 2.0 \"float\"",
         "VectorAttribute::create 1th attribute type must be int"},
        {"#createAttribute \"vectorAttribute\" 2 2",
         "VectorAttribute::create 2nd attribute type must be string"},
        {"#createAttribute \"imageAttribute\" 1.0 2", "imageAttribute 1th attribute type must be int"},
        {"#createAttribute \"imageAttribute\" 1 \"2\"", "imageAttribute 2nd attribute type must be int"},
    };
    for (const ErrorCase& c : cases)
    {
        ScriptFixture script;
        script.run(setUp);
        // Text left over from the set-up would be mistaken for the case's own error below.
        ASSERT_EQ(script.printed, "");
        const std::vector<Variant> values = script.run(std::string(c.source) + " 77");
        EXPECT_EQ(script.printed, std::string("parse error ") + c.error + "\n") << c.source;
        ASSERT_FALSE(values.empty()) << c.source;
        // Only the last value is compared, so the check holds however many values the rejected
        // statement leaves before the 77.
        EXPECT_EQ(values.back().toInt(), 77) << c.source << ": reading goes on after the statement";

        // Read on its own, the statement leaves the reader as a ScriptError carrying that text.
        ScriptFunction statement;
        // The session is given the address of statement, so the tokens must live while it reads;
        // declared before direct, statement is also destroyed after it.
        statement.tokens = tokenize(c.source);
        ScriptFixture direct;
        direct.run(setUp);
        direct.session->push(&statement);
        Variant value;
        try
        {
            // run turns the error into printed text, whereas readValue called directly lets the
            // exception through to its caller.
            direct.session->readValue(value);
            // Reached only when nothing was thrown; it records a failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << c.source << ": no error raised";
        }
        catch (const ScriptError& e)
        {
            EXPECT_STREQ(e.what(), c.error) << c.source;
        }
    }
}

// #if yields its condition as a value of its own, and the contents of the chosen block are read
// next, ahead of what follows the statement. The first script therefore gives true, 10 and 30,
// with nothing from the block not chosen.
TEST(ScriptCommands, IfPushesTheChosenBlock)
{
    ScriptFixture script;
    std::vector<Variant> values = script.run("#if #compare 1 < 2 { 10 } { 20 } 30");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(*values[0].get<bool>());
    EXPECT_EQ(*values[1].get<int>(), 10);
    EXPECT_EQ(*values[2].get<int>(), 30);
    values = script.run("#if false { 10 } { 20 }");
    // run returns the values of its own call only, so false and 20 make two and the earlier three
    // are gone.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(*values[1].get<int>(), 20);
}

// The second assignment also changes the held type, from int to string. Script text names the
// variable with a leading $, the lookup in the session without it.
TEST(ScriptCommands, SetVariableReplacesAndYieldsACopy)
{
    ScriptFixture script;
    script.run("#setVariable $x 5 #setVariable $x \"five\"");
    EXPECT_EQ(*script.session->variable("x").get<std::string>(), "five");
}

// An unmatched keyword, or one that is not a string, is consumed and answered with false; the 5
// after it stays in the stream and is read as a value of its own. In "#createNode 5 5" the first 5
// is the keyword and the second the leftover.
TEST(ScriptCommands, CreateWithAnUnknownKeywordYieldsFalseAndReadsNothingMore)
{
    ScriptFixture script;
    for (const char* source :
         {"#createNode \"nosuch\" 5", "#createNode 5 5", "#createAttribute \"nosuch\" 5"})
    {
        const std::vector<Variant> values = script.run(source);
        ASSERT_EQ(values.size(), 2u) << source;
        EXPECT_FALSE(*values[0].get<bool>()) << source;
        EXPECT_EQ(*values[1].get<int>(), 5) << source;
    }
    EXPECT_TRUE(script.session->resources.empty());
}

TEST(ScriptCommands, GraphCommandsConnectAndAttach)
{
    ScriptFixture script;
    script.run("#setVariable $a #createNode \"dummy\" #setVariable $b #createNode \"dummy\" "
               "#setVariable $v #createAttribute \"valueAttribute\" \"float\" "
               "#setVariable $u #createAttribute \"valueAttribute\" \"float\"");
    Node* a = script.object<Node>("a");
    Node* b = script.object<Node>("b");
    // Connecting the same pair twice is accepted both times and yields the first node, but b
    // enters the inputs of a only once.
    const Variant first = script.one("#connectNode $a $b");
    const Variant second = script.one("#connectNode $a $b");
    EXPECT_EQ(*first.get<Node*>(), a);
    EXPECT_EQ(*second.get<Node*>(), a);
    EXPECT_EQ(a->inputs, std::vector<Node*>{b});

    script.run("#setNodeAttribute $a 3 $v");
    EXPECT_EQ(a->getAttribute(3), script.object<NodeAttribute>("v"));
    const Variant replaced = script.one("#setNodeAttribute $a 3 $u");
    EXPECT_EQ(*replaced.get<Node*>(), a);
    EXPECT_EQ(a->getAttribute(3), script.object<NodeAttribute>("u"));
    EXPECT_EQ(*script.one("#getNodeAttribute $a 3").get<NodeAttribute*>(), script.object<NodeAttribute>("u"));
    const Variant missing = script.one("#getNodeAttribute $a 7");
    // An index without an attribute yields a null pointer of the attribute type, not a value of
    // another type, so the type is checked before the pointer is read.
    ASSERT_TRUE(missing.is<NodeAttribute*>());
    EXPECT_EQ(*missing.get<NodeAttribute*>(), nullptr);
    // The replaced attribute still belongs to the session: 2 nodes and 2 attributes.
    EXPECT_EQ(script.session->resources.size(), 4u);
}

TEST(ScriptCommands, AttributeValuesFollowTheHandlers)
{
    ScriptFixture script;
    script.run("#setVariable $i #createAttribute \"valueAttribute\" \"int\" "
               "#setVariable $f #createAttribute \"valueAttribute\" \"float\" "
               "#setVariable $v2 #createAttribute \"vectorAttribute\" 2 \"float\" "
               "#setVariable $v3 #createAttribute \"vectorAttribute\" 3 \"int\"");
    auto* i = script.object<ValueAttribute<int>>("i");
    auto* f = script.object<ValueAttribute<float>>("f");
    auto* v2 = script.object<VectorAttribute<2, float>>("v2");
    auto* v3 = script.object<VectorAttribute<3, int>>("v3");
    // The pointers are asserted first because the checks below read straight through them, and
    // object gives null for a kind that does not match.
    ASSERT_TRUE(i && f && v2 && v3);
    EXPECT_EQ(i->value, 0);
    EXPECT_EQ(v2->values[0], 0.0f);

    // An int attribute drops the fraction, so -2.9 becomes -2, and takes a string as 0 even when
    // it spells a number. The 12 has to stay last, because #getAttributeValue $i is expected to
    // return it further down.
    const std::pair<const char*, int> intCases[] = {{"2.9", 2}, {"-2.9", -2}, {"\"7\"", 0}, {"12", 12}};
    for (const auto& [value, expected] : intCases)
    {
        script.run(std::string("#setAttributeValue $i ") + value);
        EXPECT_EQ(i->value, expected) << value;
    }
    // An int is converted for a float attribute, and reading it back gives a float.
    script.run("#setAttributeValue $f 3");
    EXPECT_FLOAT_EQ(f->value, 3.0f);
    EXPECT_FLOAT_EQ(*script.one("#getAttributeValue $f").get<float>(), 3.0f);
    EXPECT_EQ(*script.one("#getAttributeValue $i").get<int>(), 12);

    script.run("#setAttributeValue $v2 [ 1.5 2.5 ]");
    EXPECT_EQ(v2->values[1], 2.5f);
    // Three elements, ints in place of floats and a lone number do not fit this attribute. The
    // first number of each differs from 1.5, so storing it in values[0] would show.
    for (const char* ignored : {"[ 1.0 2.0 3.0 ]", "[ 1 2 ]", "5"})
    {
        script.run(std::string("#setAttributeValue $v2 ") + ignored);
        EXPECT_EQ(script.printed, "") << ignored << ": handled, left unchanged";
        EXPECT_EQ(v2->values[0], 1.5f) << ignored;
    }
    script.run("#setAttributeValue $v3 [ 1 2 3 ]");
    EXPECT_EQ(v3->values[2], 3);
}

// The creators answer arguments they cannot use with a null Node pointer and print nothing, so the
// kind of each result is established by casting it through object.
TEST(ScriptCommands, CreatorsChooseTheirKinds)
{
    ScriptFixture script;
    script.run(
        "#setVariable $a #createNode \"interpolate\" 1 \"float\" [ 0.0 1.0 2.0 ] [ 1.0 2.0 3.0 4.0 5.0 ] "
        "#setVariable $b #createNode \"interpolate\" 2 \"int\" [ 0.0 1.0 2.0 ] [ 1 2 3 4 ] "
        "#setVariable $c #createNode \"interpolate\" 1 \"float\" [ 0.0 0.0 ] [ 1.0 2.0 ] "
        "#setVariable $d #createNode \"interpolate\" 1 \"float\" [ 0.0 ] [ 1 ] "
        "#setVariable $e #createNode \"attributeOperationNode\" \"multiple\" 1 \"float\" "
        "#setVariable $f #createNode \"attributeOperationNode\" \"multiple\" 2 \"float\" "
        "#setVariable $g #createNode \"attributeOperationNode\" \"multiple\" 1 \"int\" "
        "#setVariable $h #createNode \"splineNode\" [ 0.0 0.0 1.0 1.0 2.0 2.0 3.0 ] "
        "#setVariable $k #createNode \"interpolate\" 2 \"float\" [ 0.0 ] [ 1.0 2.0 ]");
    EXPECT_EQ(script.printed, "");
    ASSERT_NE(script.object<InterpolateNode<ValueAttribute<float>>>("a"), nullptr);
    // Three times meet five values of one component: three keys result and the last two values go
    // unused.
    EXPECT_EQ(script.object<InterpolateNode<ValueAttribute<float>>>("a")->keys.size(), 3u);
    ASSERT_NE(script.object<IntPairTrack>("b"), nullptr);
    // The values are taken in pairs, so four ints fill two keys and the third time gets none.
    EXPECT_EQ(script.object<IntPairTrack>("b")->keys.size(), 2u);
    auto* c = script.object<InterpolateNode<ValueAttribute<float>>>("c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->keys.size(), 1u);
    EXPECT_EQ(c->keys.begin()->second.value, 1.0f) << "a repeated time keeps its first value";
    EXPECT_EQ(*script.session->variable("d").get<Node*>(), nullptr) << "values must be of the element type";
    EXPECT_NE(script.object<MultAttrib<ValueAttribute<float>>>("e"), nullptr);
    // The multiple operation is available here for one component of float or int; two floats give
    // a null node.
    EXPECT_EQ(*script.session->variable("f").get<Node*>(), nullptr);
    EXPECT_NE(script.object<MultAttrib<ValueAttribute<int>>>("g"), nullptr);
    ASSERT_NE(script.object<SplineNode>("h"), nullptr);
    // The node is still created from these seven numbers, only without points.
    EXPECT_TRUE(script.object<SplineNode>("h")->points.empty());
    EXPECT_NE(script.object<FloatPairTrack>("k"), nullptr);
}

// Both registries keep the entry that came first under a name. CommandRegistry holds its built-in
// commands from construction, so the added "call" comes second and find must still return the
// CallFunctionCommand.
TEST(CommandRegistry, FirstRegistrationWins)
{
    struct Named : Command
    {
        explicit Named(int tag) : tag(tag) {}
        const char* name() const override { return "call"; }
        Variant& execute(Variant& output, ScriptSession&) override { return output = Variant(tag); }
        int tag;
    };
    CommandRegistry registry;
    registry.add(std::make_unique<Named>(1));
    EXPECT_NE(dynamic_cast<CallFunctionCommand*>(registry.find("call")), nullptr);
    EXPECT_NE(registry.find("if"), nullptr);
    EXPECT_NE(registry.find("compare"), nullptr);
    // Names are matched with their case, so "Call" finds nothing.
    EXPECT_EQ(registry.find("Call"), nullptr);

    struct Maker : NodeCreatorFactory<Node>
    {
        // Only the pointer is kept, which suits the string literals passed below, as they live for
        // the whole program.
        explicit Maker(const char* keyword) : keyword(keyword) {}
        const char* name() const override { return keyword; }
        const char* keyword;
    };
    NodeCreatorCommand creators;
    creators.addCreator(std::make_unique<Maker>("dummy"));
    // The address is taken before the second add, because both makers share keyword and type and
    // only their identity tells them apart.
    auto* first = creators.creators.at("dummy").get();
    creators.addCreator(std::make_unique<Maker>("dummy"));
    EXPECT_EQ(creators.creators.at("dummy").get(), first);
    EXPECT_EQ(creators.creators.size(), 1u);
}

} // namespace
