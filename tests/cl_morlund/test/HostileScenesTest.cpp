// Hostile scenes run end to end: what a scene makes, keeps and queues stops at the run's one
// memory budget with a text naming it, its launch shapes at their bound, and a cancel ends a run
// whatever the scene does. How long each takes and how much memory it holds are figures of
// tools/bench/hostile.sh; a hang is caught by CTest's time-out.
#include "tests/cl_morlund/LaunchShapes.h"
#include "tests/cl_morlund/test/MorlundRun.h"

namespace
{

using namespace morlundrun;
using hostile::fanOut;
using hostile::nestedCalls;
using hostile::repeated;
using hostile::text;
using hostile::variables;
using hostile::widths;

const std::string budgetText = " bytes one run may keep for its scene in host and device memory together";

class HostileScenesTest : public MorlundPluginTest
{
protected:
    // Runs the scene: the short scene with the case's text added.
    plugintest::Run runHostile(const SceneCase& c, plugintest::CancelAt cancel = {})
    {
        data_.write(media + c.scene, shortScene + c.text);
        return run(c.scene, cancel);
    }
};

// Each ended with 2 GB or more before the budget; the last one passed.
TEST_F(HostileScenesTest, WhatAScenesValuesAndQueuedLaunchesHoldStopsAtTheBudget)
{
    const SceneCase cases[] = {
        {"fanout.scene", fanOut(22, 4), budgetText},
        {"values.scene", text(100 * 1000) + repeated("$s ", 20000) + "\n", budgetText},
        {"variables.scene", text(100 * 1000) + variables("$s", 10000) + "\n", budgetText},
        {"arguments.scene", text(4 << 20) + repeated("#if $s ", 254) + "1 1\n", budgetText},
        {"preframe.scene", text(8 << 20) + nestedCalls(250), budgetText},
    };
    for (const SceneCase& c : cases)
    {
        const plugintest::Run r = runHostile(c);
        ASSERT_EQ(r.results.size(), 1u);
        const tfw::TestResult& result = r.results[0];
        EXPECT_EQ(result.status, tfw::TestResult::FAILED) << c.scene;
        EXPECT_EQ(result.error_string.rfind("script stopped: ", 0), 0u)
            << c.scene << ": " << result.error_string;
        EXPECT_NE(result.error_string.find(c.error), std::string::npos)
            << c.scene << ": " << result.error_string;
    }
}

// A scene that launches more shapes than the bound fails naming it before the runtime compiles any
// of them: 3,000 fade nodes on images of as many widths made it compile 1,685 kernels over minutes.
TEST_F(HostileScenesTest, LaunchShapesPastTheirBoundFailTheRunNamingIt)
{
    const plugintest::Run r = runHostile({"widths.scene", widths(LaunchShapes::limit + 1), ""});
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
    EXPECT_EQ(r.results[0].error_string,
              "script stopped: it launches kernels in more than " + std::to_string(LaunchShapes::limit) +
                  " shapes (kernel, global and local size), each compiled anew by the OpenCL runtime");
}

// Cancelled two seconds into its frames, however long its start-up took: while the fan-out graph
// records past the budget, and while a smaller one records and enqueues a million launches a pass,
// pass after pass. Wherever the cancel lands, the run ends CANCELLED, or FAILED on the budget that
// came first.
TEST_F(HostileScenesTest, ACancelEndsAFanOutRun)
{
    struct CancelCase
    {
        SceneCase scene;
        bool mayFailFirst; // the budget may stop it before the cancel comes
    };
    const CancelCase cases[] = {
        {{"fanout.scene", fanOut(22, 4), budgetText}, true},
        {{"passes.scene", fanOut(19, 1000) + "#setVariable $passCount 20\n", ""}, false},
    };
    for (const CancelCase& c : cases)
    {
        const plugintest::Run r = runHostile(c.scene, plugintest::CancelAt::intoRun(2000));
        ASSERT_EQ(r.results.size(), 1u);
        const tfw::TestResult& result = r.results[0];
        if (c.mayFailFirst && result.status == tfw::TestResult::FAILED)
            EXPECT_NE(result.error_string.find(c.scene.error), std::string::npos) << result.error_string;
        else
            EXPECT_EQ(result.status, tfw::TestResult::CANCELLED)
                << c.scene.scene << ": " << result.error_string;
    }
}

} // namespace
