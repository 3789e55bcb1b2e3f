// Hostile scenes run end to end: what a scene makes, keeps and queues stops at the run's one
// memory budget with a text naming it, and a cancel ends a run within seconds whatever the scene
// does.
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

using Clock = std::chrono::steady_clock;

class HostileScenesTest : public MorlundPluginTest
{
protected:
    // Runs the scene (the short scene with text added), and checks the run ended within a minute
    // and the process stayed below the peak bound.
    plugintest::Run runHostile(const SceneCase& c, int cancelAfterMs = -1)
    {
        data_.write(media + c.scene, shortScene + c.text);
        const Clock::time_point start = Clock::now();
        plugintest::Run r = run(c.scene, cancelAfterMs);
        elapsed = Clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(60)) << c.scene;
        EXPECT_LT(peakMemoryBytes(), peakBound) << c.scene;
        return r;
    }

    Clock::duration elapsed{};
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

// Cancelled two seconds into its scene (after the run's start-up, timed by a run that fails as
// soon as its scene is read): while the fan-out graph records past the budget, and while a smaller one
// records and enqueues a million launches a pass, pass after pass.
TEST_F(HostileScenesTest, ACancelEndsAFanOutRunWithinFiveSeconds)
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
        // A run that builds its programs and reads its scene, then fails at once.
        runHostile({"setup.scene", "#setVariable $resultImage $frameId\n", ""});
        const auto startUp = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
        const int cancelAfterMs = static_cast<int>(startUp.count()) + 2000;
        const plugintest::Run r = runHostile(c.scene, cancelAfterMs);
        EXPECT_LT(elapsed, std::chrono::milliseconds(cancelAfterMs + 5000)) << c.scene.scene;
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
