// Scripts that would never end are stopped with an error, a cancel ends a running script, and
// blocks read again and again do not grow the session.
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace
{

const char* const tooManyTokens = "script stopped: it read more than";
const char* const tooDeep = "script stopped: calls nested deeper than 256";

struct EndlessCase
{
    const char* name;
    std::string source;
    const char* error;
};

// Endless by tail calls (the stack stays flat), by mutual calls, by "if", by a countdown from the
// largest int, and by calls that pile up on the stack.
const EndlessCase endless[] = {
    {"self call", "#setVariable $f { #call $f } #call $f", tooManyTokens},
    {"mutual calls", "#setVariable $a { #call $b } #setVariable $b { #call $a } #call $a", tooManyTokens},
    {"if", "#setVariable $f { #if true $f $f } #call $f", tooManyTokens},
    {"countdown",
     "#setVariable $n 2147483647 "
     "#setVariable $loop { #setVariable $n #compare $n - 1 #if #compare $n > 0 $loop { } } #call $loop",
     tooManyTokens},
    {"growing stack", "#setVariable $f { #call #call $f } #call $f", tooDeep},
};

TEST(ScriptBoundsTest, EndlessScriptsStopWithAnErrorAndTheSessionGoesOn)
{
    for (const EndlessCase& c : endless)
    {
        ScriptFixture script;
        script.session->stepLimit = 20000;
        script.run(c.source);
        EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached) << c.name;
        EXPECT_EQ(script.printed.rfind(std::string("parse error ") + c.error, 0), 0u)
            << c.name << ": " << script.printed;
        EXPECT_EQ(script.printed.find('\n'), script.printed.size() - 1) << "one report: " << script.printed;
        EXPECT_EQ(script.session->stopText + "\n", script.printed.substr(12)) << c.name;
        EXPECT_TRUE(script.session->stack.empty()) << c.name;
        // The countdown's block "{ }" read on every round is one function, not one per round.
        EXPECT_LE(script.session->resources.size(), 4u) << c.name;

        // Functions stopped half-read start again from their first token.
        const std::vector<Variant> after = script.run("#setVariable $g { 7 } #call $g");
        EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed) << c.name;
        ASSERT_EQ(after.size(), 3u) << c.name << ": " << script.printed;
        EXPECT_EQ(after[2].toInt(), 7);
    }
}

TEST(ScriptBoundsTest, TheDefaultBoundEndsTheShortestEndlessScript)
{
    ScriptFixture script;
    const std::vector<Variant> values = script.run("#setVariable $f { #call $f } #call $f");
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached);
    EXPECT_EQ(script.session->stopText, std::string(tooManyTokens) + " " +
                                            std::to_string(ScriptSession::defaultStepLimit) +
                                            " tokens in one run, a loop that does not end");
    // Every "#call $f" of the loop is one value of two tokens: what the run keeps is bounded too.
    EXPECT_LE(values.size(), static_cast<size_t>(ScriptSession::defaultStepLimit / 2));
    EXPECT_GT(values.size(), static_cast<size_t>(ScriptSession::defaultStepLimit / 2 - 10));
}

TEST(ScriptBoundsTest, LoopsAndRecursionWithinTheBoundsRunToTheirEnd)
{
    ScriptFixture script;
    // 1000 rounds of a countdown, each reading the blocks of "#if" again.
    script.run(
        "#setVariable $n 1000 #setVariable $rounds 0 "
        "#setVariable $loop { #setVariable $rounds #compare $rounds + 1 #setVariable $n #compare $n - 1 "
        "#if #compare $n > 0 { #call $loop } { } } #call $loop");
    EXPECT_EQ(script.printed, "");
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed);
    EXPECT_EQ(script.session->variable("rounds").toInt(), 1000);
    EXPECT_EQ(script.session->variable("n").toInt(), 0);

    // A block read again while its earlier function is still being read is a function of its
    // own: the inner block holds the rest of each level.
    script.run("#setVariable $n 3 #setVariable $done 0 "
               "#setVariable $f { #call { #setVariable $n #compare $n - 1 #if #compare $n > 0 $f { } "
               "#setVariable $done #compare $done + 1 } } #call $f");
    EXPECT_EQ(script.printed, "");
    EXPECT_EQ(script.session->variable("done").toInt(), 3);
}

TEST(ScriptBoundsTest, BlocksReadOnEveryRunAreKeptOnce)
{
    ScriptFixture script;
    script.run("#setVariable $root 0 #setVariable $pass 0 "
               "#setVariable $prePass { #setVariable $root 1 "
               "#if #compare $pass == 1 { #setVariable $root 2 } { } }");
    script.run("#call $prePass");
    const size_t kept = script.session->resources.size();
    for (int pass = 0; pass < 100; ++pass)
    {
        script.session->variable("pass") = Variant(pass % 2);
        script.run("#call $prePass");
        ASSERT_EQ(script.session->variable("root").toInt(), 1 + pass % 2);
    }
    EXPECT_EQ(script.session->resources.size(), kept);
    EXPECT_EQ(script.printed, "");
}

// The bundle's scene script, without its media: the graph is built (the video and the picture are
// reported missing) and every pass points the root at its own node without growing the session.
TEST_F(MorlundEnvironmentTest, TheBundledSceneRunsWithinTheBoundsAndKeepsItsBlocksOnce)
{
    std::ifstream file(std::string(CORVANE_DATA_SOURCE_DIR) +
                       "/sync/data/cvx/media/desktop/videoProc/tile_512.scene");
    ASSERT_TRUE(file) << "the bundled scene";
    const std::string scene{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ScriptFixture script(environment());
    script.run(scene);
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed);
    EXPECT_EQ(script.printed.find("script stopped"), std::string::npos) << script.printed;

    const std::pair<const char*, const char*> passes[] = {{"0", "blur"}, {"1", "secondPass"}, {"2", "fade"}};
    size_t kept = 0;
    for (int frame = 0; frame < 3; ++frame)
        for (const auto& [pass, root] : passes)
        {
            script.run(std::string("#setAttributeValue $passId ") + pass + " #call $prePass");
            EXPECT_EQ(script.printed, "");
            EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed);
            EXPECT_EQ(*script.session->variable("rootNode").get<Node*>(),
                      *script.session->variable(root).get<Node*>())
                << "pass " << pass;
            if (frame == 0)
                kept = script.session->resources.size();
            EXPECT_EQ(script.session->resources.size(), kept);
        }
    queue0().clear();
}

// Counts its calls; the call of the number given cancels the run, as the user's cancel lands
// between two tokens of a running script.
struct CancellingTick : Command
{
    CancellingTick(std::atomic<bool>& cancelled, int cancelAt) : cancelled(&cancelled), cancelAt(cancelAt) {}
    const char* name() const override { return "tick"; }
    Variant& execute(Variant& output, ScriptSession&) override
    {
        if (++calls == cancelAt)
            *cancelled = true;
        return output = Variant(calls);
    }
    std::atomic<bool>* cancelled;
    int cancelAt;
    int calls = 0;
};

// A cancel ends an endless script at its next token: from the cancel on it runs nothing more and
// says nothing. How soon that is on a given machine is a figure of tools/bench/hostile.sh.
TEST(ScriptBoundsTest, ACancelEndsARunningScriptBeforeItsNextCommand)
{
    std::atomic<bool> cancelled{false};
    QXE::RunContext run(&cancelled);
    ScriptFixture script(&run);
    script.session->stepLimit = std::numeric_limits<long>::max();
    auto tick = std::make_unique<CancellingTick>(cancelled, 1000);
    const CancellingTick& ticks = *tick;
    script.registry.add(std::move(tick));
    script.run("#setVariable $f { #tick #call $f } #call $f");
    EXPECT_EQ(ticks.calls, 1000) << "commands run after the cancel";
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Cancelled);
    EXPECT_EQ(script.printed, "") << "a cancel is no error";
    EXPECT_TRUE(script.session->stack.empty());

    // Cancelled before it starts, a script reads nothing.
    const std::vector<Variant> values = script.run("#setVariable $x 5 6");
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Cancelled);
    EXPECT_TRUE(script.session->variable("x").empty());
}

// Every run of a pass keeps what it made until the test ends: the count goes on across executions
// and the one that passes the bound stops, naming it.
TEST(ScriptBoundsTest, WhatTheSessionKeepsIsBoundedAcrossExecutions)
{
    ScriptFixture script;
    script.session->keepLimit = 3000;
    script.run("#setVariable $first #createNode \"dummy\"");
    const std::string pass =
        "#setVariable $k 200 #setVariable $make { #setVariable $a #createAttribute \"valueAttribute\" "
        "\"float\" "
        "#setVariable $d #createNode \"dummy\" #setNodeAttribute $d 0 $a #connectNode $d $first "
        "#setVariable $k #compare $k - 1 #if #compare $k > 0 $make { } } #call $make";
    int completed = 0;
    for (; completed < 20; ++completed)
    {
        script.run(pass);
        if (script.session->lastEnd != QXE::RunEnd::Completed)
            break;
    }
    // Each pass keeps 200 attributes, nodes, attribute slots and connections, and its block.
    EXPECT_EQ(completed, 3);
    const std::string text =
        "script stopped: it keeps more than 3000 nodes, attributes, connections and list "
        "values until the test ends";
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached);
    EXPECT_EQ(script.session->stopText, text);
    EXPECT_EQ(script.printed, "parse error " + text + "\n");
    EXPECT_EQ(script.session->kept(), 3001);
    EXPECT_LE(script.session->resources.size(), 3000u);

    // List values kept by the nodes count too.
    ScriptFixture lists;
    lists.session->keepLimit = 10;
    lists.run("#createNode \"splineNode\" [ 1.0 2.0 3.0 4.0 ] #createNode \"interpolate\" 1 \"float\" [ 0.0 "
              "1.0 ] [ 0.0 1.0 ]");
    EXPECT_EQ(lists.session->lastEnd, QXE::RunEnd::Completed) << lists.printed;
    EXPECT_EQ(lists.session->kept(), 8);
    lists.run("#createNode \"interpolate\" 1 \"float\" [ 0.0 1.0 ] [ 0.0 1.0 ]");
    EXPECT_EQ(lists.session->lastEnd, QXE::RunEnd::LimitReached);
}

TEST(ScriptBoundsTest, ARepeatedErrorIsWrittenOnceWithItsCount)
{
    ScriptFixture script;
    script.run("#setVariable $k 500 #setVariable $loop { #nosuch #setVariable $k #compare $k - 1 "
               "#if #compare $k > 0 $loop { } } #call $loop #alsonot");
    EXPECT_EQ(script.printed, "parse error invalid command: nosuch\n"
                              "parse error invalid command: alsonot\n"
                              "parse error invalid command: nosuch (499 more times)\n");
    // The next execution writes its errors again.
    script.run("#nosuch");
    EXPECT_EQ(script.printed, "parse error invalid command: nosuch\n");
}

// The run's log has one allowance over every execution: passes that each write a hundred distinct
// errors of 10 KB write at most the allowance together, then, when the run ends, one line says how
// many were left out.
TEST(ScriptBoundsTest, TheRunsLogHasOneAllowanceOverEveryExecution)
{
    std::string pass;
    for (int i = 0; i < 100; ++i)
        pass += "#unknown" + std::to_string(i) + std::string(10 * 1000, 'x') + " ";
    testing::internal::CaptureStdout();
    {
        ScriptFixture script;
        for (int frame = 0; frame < 5; ++frame)
            script.session->execute(pass.c_str());
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string leftOut =
        " more messages left out: the run's log allowance of 1048576 bytes is spent\n";
    const size_t line = printed.find(leftOut);
    ASSERT_NE(line, std::string::npos) << printed.size() << " bytes printed";
    const size_t lineStart = printed.rfind('\n', line) + 1;
    EXPECT_EQ(lineStart + (line - lineStart) + leftOut.size(), printed.size()) << "the line comes last, once";
    EXPECT_LE(lineStart, QXE::MessageLog::defaultAllowance);
    EXPECT_GT(lineStart, QXE::MessageLog::defaultAllowance - 20 * 1000) << "the allowance was written";
    // 500 errors in all: those written and those left out.
    long written = 0;
    for (size_t at = printed.find("parse error "); at < lineStart; at = printed.find("parse error ", at + 1))
        ++written;
    EXPECT_EQ(std::stol(printed.substr(lineStart)) + written, 500);
}

} // namespace
