// Hostile scenes run end to end: what a scene makes, keeps and queues stops at the run's one
// memory budget with a text naming it, its launch shapes at their bound, and a cancel ends a run
// whatever the scene does. How long each takes and how much memory it holds are figures of
// tools/bench/hostile.sh; a hang is caught by CTest's time-out.
#include "tests/cl_morlund/LaunchShapes.h"
#include "tests/cl_morlund/test/MorlundRun.h"

#include <chrono>

namespace
{

using namespace morlundrun;

const std::string budgetText = " bytes one run may keep for its scene in host and device memory together";

// Fade nodes on 1x1 images, two a layer, each reading both nodes of the layer below; the root reads
// both nodes of the top layer, so a pass walks 2^(layers + 1) paths, each recording a launch.
std::string fanOut(int layers, int frames)
{
    std::string text = "#setVariable $frameCount " + std::to_string(frames) +
                       "\n#setVariable $dotIn #createAttribute \"imageAttribute\" 1 1"
                       "\n#setVariable $dotOut #createAttribute \"imageAttribute\" 1 1\n";
    auto node = [](int layer, char side) { return "$f" + std::to_string(layer) + side; };
    for (int layer = 0; layer < layers; ++layer)
        for (const char side : {'a', 'b'})
        {
            const std::string name = node(layer, side);
            text += "#setVariable " + name + " #createNode \"fade\" #setNodeAttribute " + name +
                    " 0 $dotOut #setNodeAttribute " + name + " 1 $dotIn #setNodeAttribute " + name +
                    " 2 $dotIn #setNodeAttribute " + name + " 3 $half #setNodeAttribute " + name + " 4 $q0\n";
            if (layer > 0)
                text += "#connectNode " + name + " " + node(layer - 1, 'a') + " #connectNode " + name + " " +
                        node(layer - 1, 'b') + "\n";
        }
    return text + "#setVariable $top #createNode \"dummy\" #connectNode $top " + node(layers - 1, 'a') +
           " #connectNode $top " + node(layers - 1, 'b') +
           "\n#setVariable $prePass { #setVariable $rootNode $top }\n";
}

// A fade node for each width from 1 to widths, each on images of its own of that width and one row,
// all below the root: a launch shape for every width.
std::string widths(size_t widths)
{
    std::string text = "#setVariable $top #createNode \"dummy\"\n";
    for (size_t w = 1; w <= widths; ++w)
    {
        const std::string size = " " + std::to_string(w) + " 1";
        text += "#setVariable $in #createAttribute \"imageAttribute\"" + size +
                " #setVariable $out #createAttribute \"imageAttribute\"" + size +
                " #setVariable $f #createNode \"fade\" #setNodeAttribute $f 0 $out #setNodeAttribute $f 1 $in"
                " #setNodeAttribute $f 2 $in #setNodeAttribute $f 3 $half #setNodeAttribute $f 4 $q0"
                " #connectNode $top $f\n";
    }
    return text + "#setVariable $prePass { #setVariable $rootNode $top }\n";
}

std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

std::string variables(const std::string& value, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += "#setVariable $v" + std::to_string(i) + " " + value + " ";
    return all;
}

// $preFrame calls blocks nested depth deep, each reading $s: every copy is a value of the frame's
// execution, kept until it ends.
std::string nestedCalls(int depth)
{
    return "#setVariable $preFrame { " + repeated("#call { $s ", depth) + repeated("} ", depth) + "}\n";
}

std::string text(size_t bytes)
{
    return "#setVariable $s \"" + std::string(bytes, 'x') + "\"\n";
}

class HostileScenesTest : public MorlundPluginTest
{
protected:
    // Runs the scene: the short scene with the case's text added.
    plugintest::Run runHostile(const SceneCase& c, int cancelAfterMs = -1)
    {
        data_.write(media + c.scene, shortScene + c.text);
        return run(c.scene, cancelAfterMs);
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

// Cancelled two seconds into its scene (after the run's start-up, timed by a run that fails as
// soon as its scene is read): while the fan-out graph records past the budget, and while a smaller
// one records and enqueues a million launches a pass, pass after pass. Wherever the cancel lands,
// the run ends CANCELLED, or FAILED on the budget that came first.
TEST_F(HostileScenesTest, ACancelEndsAFanOutRun)
{
    using Clock = std::chrono::steady_clock;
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
        // A run that builds its programs and reads its scene, then fails at once.
        const Clock::time_point start = Clock::now();
        runHostile({"setup.scene", "#setVariable $resultImage $frameId\n", ""});
        const auto startUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const plugintest::Run r = runHostile(c.scene, static_cast<int>(startUp.count()) + 2000);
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
