/*
 * Feeds one script session thousands of randomly chosen, partly truncated statements and checks
 * that it survives them. After each statement the value stack must be empty and any output must
 * end in a newline. The output is collected and afterwards read line by line as error reports.
 * Variables and connections pile up over the whole run, so the closing checks see whatever graph
 * the random order has built.
 */
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <random>
#include <sstream>

namespace
{

// Pieces of statements: whole ones, truncated ones, wrong kinds, braces and quotes that do not
// balance, numbers out of range, deep nesting and connections that would close cycles.
const std::vector<std::string> pieces = {
    "#setVariable $a #createNode \"dummy\"",
    "#setVariable $b #createNode \"dummy\"",
    "#setVariable $s #createNode \"splineNode\" [ 0.0 0.0 1.0 5.0 2.0 -1.0 3.0 3.0 ]",
    "#setVariable $t #createNode \"interpolate\" 1 \"float\" [ 0.0 1.0 ] [ 0.0 9.0 ]",
    "#setVariable $v #createAttribute \"valueAttribute\" \"float\"",
    "#setVariable $w #createAttribute \"vectorAttribute\" 2 \"float\"",
    "#setVariable $img #createAttribute \"imageAttribute\" 4 4",
    "#setNodeAttribute $s 2 $v",
    "#setNodeAttribute $s 0 $w",
    "#setNodeAttribute $t 0 $v",
    "#setNodeAttribute $s 1 #getNodeAttribute $t 1",
    "#connectNode $a $b",
    "#connectNode $b $a",
    "#connectNode $a $s",
    "#connectNode $s $a",
    "#connectNode $a $a",
    "#setAttributeValue $v 0.5",
    "#setAttributeValue $w [ 1.0 2.0 ]",
    "#setAttributeValue $img \"nosuch.png\"",
    "#getAttributeValue $v",
    "#compare 1 / 0",
    "#compare -2147483648 / -1",
    "#compare 1 < 2.0",
    "#if #compare 1 < 2 { #setVariable $x 1 } { #setVariable $x 2 }",
    "#if 1 { } { }",
    "#call $f",
    "#setVariable $n 3",
    "#setVariable $f { #setVariable $n #compare $n - 1 #if #compare $n > 0 { #call $f } { } }",
    "#setVariable $f { 1 2 #setVariable }",
    "#call { #call { #setVariable $y",
    "99999999999999999999",
    "-99999999999999999999.5",
    "1e400.",
    "[ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ 1",
    "] ] ] ] ]",
    "{ { { {",
    "} } }",
    "\"unbalanced",
    "\"",
    "#nosuch 1 2",
    "#createNode",
    "#createNode 5",
    "#setNodeAttribute",
    "#getNodeAttribute $nothing 0",
    "$undefined",
    "#setVariable x 1",
    "[ 1 2",
    "[ \"a\" 2.5 $a ]",
};

TEST_F(MorlundEnvironmentTest, MalformedScriptsNeverCrashAndReportEveryErrorOnItsLine)
{
    // The fixed seed repeats the same statements on each run. Taking remainders of the raw
    // generator keeps that true across standard libraries, whose distributions may differ.
    std::mt19937 random(20240611);
    ScriptFixture script;
    std::ostringstream all;
    for (int statement = 0; statement < 3000; ++statement)
    {
        std::string text = pieces[random() % pieces.size()];
        // Truncate some statements at a random token.
        if (random() % 4 == 0)
        {
            std::vector<std::string> tokens = tokenize(text);
            // The added one lets the cut keep anything from no token to all of them: a statement
            // of three tokens keeps 0 to 3.
            tokens.resize(random() % (tokens.size() + 1));
            text.clear();
            for (const std::string& token : tokens)
                text += token + " ";
        }
        script.run(text);
        all << script.printed;
        EXPECT_TRUE(script.session->stack.empty());
        EXPECT_TRUE(script.printed.empty() || script.printed.back() == '\n');
    }
    // Every line printed is an error report of its own.
    std::istringstream lines(all.str());
    std::string line;
    int reports = 0;
    while (std::getline(lines, line))
    {
        // The space after "parse error" matters: a summary line, which starts with "parse error:",
        // would fail here.
        ASSERT_EQ(line.rfind("parse error ", 0), 0u) << line;
        ++reports;
    }
    // Without a minimum, a session that printed nothing would pass the loop above.
    EXPECT_GT(reports, 100);
    // Whatever was connected, no node reaches itself through its inputs.
    for (const auto& [name, value] : script.session->variables)
    {
        // The outer pointer is null when the variable holds another kind of value, and the node
        // pointer inside may be null as well.
        Node* const* node = value->get<Node*>();
        if (!node || !*node)
            continue;
        // An input that reaches its own node would close a cycle, as connecting $a to $b and then
        // $b to $a attempts. This is checked before the graph is evaluated below.
        for (Node* input : (*node)->inputs)
            EXPECT_FALSE(input->reaches(*node)) << name;
    }
    // The graph still evaluates.
    if (Node* const* root = script.session->variable("a").get<Node*>(); root && *root)
        (*root)->evaluate();
    queue0().clear();
}

} // namespace
