// The video-compositions plug-in run end to end as the host runs it, on a short scene of its own.
#include "engine/files/RunContext.h"
#include "tests/cl_morlund/test/MorlundRun.h"

#include <sys/stat.h>

namespace
{

using namespace morlundrun;

TEST_F(MorlundPluginTest, ShortSceneScoresFramesPerSecondOverItsFrameCount)
{
    const plugintest::Run r = run("short.scene");
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string << "\n" << r.log;
    EXPECT_EQ(result.unit, "frames/sec");
    EXPECT_EQ(result.compute_result.iteration_count, 4) << "the count comes from the scene";
    EXPECT_GT(result.score, 0.0);
    EXPECT_EQ(r.log.find("parse error"), std::string::npos) << r.log;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data_.writePath()) / "timers.txt"));
}

TEST_F(MorlundPluginTest, ATypoPrintsAParseErrorAndTheRunGoesOn)
{
    data_.write(media + "typo.scene", shortScene + "\n#setVarable $x 1\n");
    const plugintest::Run r = run("typo.scene");
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::OK) << r.results[0].error_string;
    EXPECT_NE(r.log.find("parse error invalid command: setVarable\n"), std::string::npos) << r.log;
}

// The timer log is added to as a data file is written. A FIFO at its name, which no one reads, is
// passed over at once: the run, cancelled, ends cancelled. A link, or a second name, at its name
// leaves the file it leads to as it was.
TEST_F(MorlundPluginTest, TheTimerLogNeverWaitsOnAFifoNorWritesThroughALink)
{
    const std::filesystem::path timers = std::filesystem::path(data_.writePath()) / "timers.txt";
    ASSERT_EQ(mkfifo(timers.c_str(), 0600), 0);
    const plugintest::Run cancelled = run("short.scene", plugintest::CancelAt::intoRun(1));
    ASSERT_EQ(cancelled.results.size(), 1u);
    EXPECT_EQ(cancelled.results[0].status, tfw::TestResult::CANCELLED) << cancelled.results[0].error_string;
    EXPECT_TRUE(std::filesystem::is_fifo(timers));
    std::filesystem::remove(timers);

    const std::filesystem::path outside =
        std::filesystem::path(data_.readPath()).parent_path().string() + ".timers";
    for (const bool symbolic : {true, false})
    {
        std::ofstream(outside, std::ios::trunc) << "kept";
        if (symbolic)
            std::filesystem::create_symlink(outside, timers);
        else
            std::filesystem::create_hard_link(outside, timers);
        const tfw::TestResult ran = result("short.scene");
        EXPECT_EQ(ran.status, tfw::TestResult::OK) << ran.error_string;
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept")
            << (symbolic ? "link" : "second name");
        std::filesystem::remove(timers);
    }
    std::filesystem::remove(outside);
}

// Cancelled as it starts: the scene script stops at once, even one that would never end.
TEST_F(MorlundPluginTest, CancelGivesCancelledWithoutScore)
{
    data_.write(media + "endless.scene", shortScene + "#setVariable $f { #call $f } #call $f\n");
    for (const char* scene : {"short.scene", "endless.scene"})
    {
        const tfw::TestResult cancelled = result(scene, 0);
        EXPECT_EQ(cancelled.status, tfw::TestResult::CANCELLED) << scene << ": " << cancelled.error_string;
        EXPECT_EQ(cancelled.error_string, "Test cancelled") << scene;
        EXPECT_EQ(cancelled.score, -1.0) << scene;
        EXPECT_EQ(cancelled.unit, "") << scene;
    }
}

TEST_F(MorlundPluginTest, ScriptsThatWouldNotEndFailTheTestNamingTheBound)
{
    const std::string tooManyTokens =
        "script stopped: it read more than 1000000 tokens in one run, a loop that does not end";
    struct Case
    {
        std::string scene;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"endless.scene", "#setVariable $f { #call $f } #call $f", tooManyTokens},
        {"endlesspass.scene", "#setVariable $prePass { #setVariable $rootNode $first #call $prePass }",
         tooManyTokens},
        {"deepframe.scene", "#setVariable $preFrame { #call #call $preFrame }",
         "script stopped: calls nested deeper than 256, a recursion that does not end"},
    };
    for (const Case& c : cases)
    {
        data_.write(media + c.scene, shortScene + c.text + "\n");
        const plugintest::Run r = run(c.scene);
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << c.scene;
        EXPECT_EQ(r.results[0].error_string, c.error) << c.scene;
        EXPECT_NE(r.log.find("parse error " + c.error + "\n"), std::string::npos) << c.scene;
    }
}

TEST_F(MorlundPluginTest, MissingDataFailsNamingIt)
{
    struct Case
    {
        std::string remove;
        std::string scene;
        std::string error;
    };
    const Case cases[] = {
        {media + "clip.ogv", "short.scene", "(video clip.ogv)"},
        {media + "picture.png", "short.scene", "(picture media/desktop/videoProc/picture.png)"},
        {"src_cl/desktop/videoProc/mosaicKernel.cl", "short.scene", "File not found: "},
        {"", "nosuch.scene", "File not found: "},
    };
    for (const Case& c : cases)
    {
        if (!c.remove.empty())
            data_.remove(c.remove);
        const tfw::TestResult failed = result(c.scene);
        EXPECT_EQ(failed.status, tfw::TestResult::FAILED) << c.remove;
        EXPECT_NE(failed.error_string.find(c.error), std::string::npos) << failed.error_string;
        if (c.remove.rfind("src_cl", 0) == 0)
            data_.copy(c.remove);
        hostile::writeShortSceneMedia(data_.readPath());
    }
}

TEST_F(MorlundPluginTest, SceneSettingAndVariablesAreChecked)
{
    struct Case
    {
        std::string scene;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"../short.scene", "", "Scene name '../short.scene' is not a plain file name"},
        {"/etc/passwd", "", "Scene name '/etc/passwd' is not a plain file name"},
        {"noframes.scene", "#setVariable $passCount 1", "Scene variable $frameId is not set"},
        {"wrongkind.scene", shortScene + "#setVariable $frameCount \"many\"",
         "Scene variable $frameCount must hold an int or a float"},
        {"noroot.scene", shortScene + "#setVariable $prePass { 1 }", "Scene variable $rootNode is not set"},
        {"badresult.scene", shortScene + "#setVariable $resultImage $frameId",
         "Scene variable $resultImage must hold an image attribute"},
        {"manyqueues.scene", shortScene + "#setVariable $queueCount 2147483647",
         "Scene variable $queueCount must hold at most 16 queues"},
    };
    for (const Case& c : cases)
    {
        if (!c.text.empty())
            data_.write(media + c.scene, c.text);
        const tfw::TestResult failed = result(c.scene);
        EXPECT_EQ(failed.status, tfw::TestResult::FAILED) << c.scene;
        EXPECT_EQ(failed.error_string, c.error) << c.scene;
    }
    plugintest::Run r = plugintest::runTest("cl_morlund", data_, Config().set("warmup", false));
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
    EXPECT_EQ(r.results[0].error_string, "'scene' not set or invalid type");
}

// The scene is read and checked before the programs build: with a kernel file missing (which fails
// a run of the short scene, as MissingDataFailsNamingIt shows), a scene that fails names its own
// fault, having cost no program build.
TEST_F(MorlundPluginTest, TheSceneIsCheckedBeforeTheProgramsBuild)
{
    data_.remove("src_cl/desktop/videoProc/mosaicKernel.cl");
    data_.write(media + "manyqueues.scene", shortScene + "#setVariable $queueCount 17\n");
    const tfw::TestResult failed = result("manyqueues.scene");
    EXPECT_EQ(failed.status, tfw::TestResult::FAILED);
    EXPECT_EQ(failed.error_string, "Scene variable $queueCount must hold at most 16 queues");
}

// Hostile scenes end as a test result, never in a crash or a process that only grows.
// Every frame adds nodes to one chain from $n: below the first pass's root, deeper than any stack
// (300,000), or head first (120,000), where a cycle check that walks the graph sees the whole chain.
// The untimed walk through the run before its measured passes runs every frame's script as well,
// so each chain grows twice as long as its frames alone make it.
TEST_F(MorlundPluginTest, LongChainsOfNodesRun)
{
    struct Chain
    {
        std::string scene;
        int frames;
        int perFrame;
        std::string connect;
    };
    const Chain chains[] = {
        {"deep.scene", 6, 25000, "#connectNode $n $m"},
        {"headfirst.scene", 3, 20000, "#connectNode $m $n"},
    };
    for (const Chain& c : chains)
    {
        data_.write(media + c.scene,
                    shortScene + "#setVariable $frameCount " + std::to_string(c.frames) +
                        "\n#setVariable $n $first\n#setVariable $preFrame { " +
                        loop("grow", c.perFrame,
                             "#setVariable $m #createNode \"dummy\" " + c.connect + " #setVariable $n $m"));
        const plugintest::Run r = run(c.scene);
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::OK) << c.scene << ": " << r.results[0].error_string;
        EXPECT_EQ(r.results[0].compute_result.iteration_count, c.frames);
        EXPECT_EQ(r.log.find("parse error"), std::string::npos) << r.log.substr(0, 1000);
    }
}

TEST_F(MorlundPluginTest, WhatARunKeepsAndItsImagesAreBoundedNamingTheBound)
{
    const std::string keeps =
        "script stopped: it keeps more than 1000000 nodes, attributes, connections and list "
        "values until the test ends";
    const std::string images = " bytes one run may keep for its scene in host and device memory together";
    const SceneCase cases[] = {
        // 60,000 items a pass, kept to the end: 24 passes pass the bound.
        {"keeps.scene",
         "#setVariable $frameCount 12\n#setVariable $prePass { #setVariable $rootNode $first " +
             loop("make", 20000,
                  "#setVariable $a #createAttribute \"valueAttribute\" \"float\" "
                  "#setVariable $d #createNode \"dummy\" #setNodeAttribute $d 0 $a"),
         keeps},
        // 16 MiB more each pass.
        {"images.scene",
         "#setVariable $frameCount 20\n#setVariable $prePass { #setVariable $rootNode $first "
         "#createAttribute \"imageAttribute\" 2048 2048 }",
         images},
        // The result image alone, with the host's copies of it.
        {"result.scene", "#setVariable $resultImage #createAttribute \"imageAttribute\" 16384 16384", images},
    };
    for (const SceneCase& c : cases)
    {
        data_.write(media + c.scene, shortScene + c.text + "\n");
        const plugintest::Run r = run(c.scene);
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << c.scene;
        EXPECT_EQ(r.results[0].error_string.rfind("script stopped: ", 0), 0u) << r.results[0].error_string;
        EXPECT_NE(r.results[0].error_string.find(c.error), std::string::npos) << r.results[0].error_string;
    }
}

TEST_F(MorlundPluginTest, DataPathsOutsideTheDataFolderFailNamingThePath)
{
    const std::filesystem::path folder = data_.readPath();
    std::filesystem::create_symlink("/etc/passwd", folder / media / "passwd.png");
    std::filesystem::create_symlink("/dev/zero", folder / media / "zero.ogv");
    std::filesystem::create_symlink("/etc/passwd", folder / media / "linked.scene");
    const std::string picture = "#setAttributeValue $picture ";
    const SceneCase cases[] = {
        {"climb.scene", picture + "\"../../../../../../../../etc/passwd\"",
         "picture path '../../../../../../../../etc/passwd' refused: a \"..\" step leads outside the data "
         "folder"},
        {"device.scene", picture + "\"/dev/zero\"",
         "picture path '/dev/zero' refused: an absolute path leads outside the data folder"},
        {"link.scene", picture + "\"media/desktop/videoProc/passwd.png\"",
         "picture path 'media/desktop/videoProc/passwd.png' refused: a link leads outside the data folder"},
        {"video.scene", "#createNode \"videoNode\" \"../../../../../../etc/passwd\"",
         "video path '../../../../../../etc/passwd' refused: a \"..\" step leads outside the data folder"},
        {"videolink.scene", "#createNode \"videoNode\" \"zero.ogv\"",
         "video path 'zero.ogv' refused: a link leads outside the data folder"},
        {"linked.scene", "", "scene path 'linked.scene' refused: a link leads outside the data folder"},
    };
    for (const SceneCase& c : cases)
    {
        if (!c.text.empty())
            data_.write(media + c.scene, shortScene + c.text + "\n");
        const tfw::TestResult failed = result(c.scene);
        EXPECT_EQ(failed.status, tfw::TestResult::FAILED) << c.scene;
        EXPECT_NE(failed.error_string.find(c.error), std::string::npos)
            << c.scene << ": " << failed.error_string;
    }
}

TEST_F(MorlundPluginTest, AFailingStatementInALoopIsLoggedOnceWithItsCount)
{
    data_.write(media + "flood.scene", shortScene + "#setVariable $f { #nosuch #call $f } #call $f\n");
    const plugintest::Run r = run("flood.scene");
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
    const std::string once = "parse error invalid command: nosuch\n";
    const size_t first = r.log.find(once);
    ASSERT_NE(first, std::string::npos) << r.log.substr(0, 1000);
    EXPECT_EQ(r.log.find(once, first + 1), std::string::npos) << "written once";
    const std::string repeats = "parse error invalid command: nosuch (";
    const size_t counted = r.log.find(repeats);
    ASSERT_NE(counted, std::string::npos) << r.log.substr(0, 1000);
    // About a third of the million tokens the run may read.
    EXPECT_GT(std::stol(r.log.substr(counted + repeats.size())), 333000);
    EXPECT_EQ(r.log.find("nosuch", counted + repeats.size()), std::string::npos) << "no other line names it";
}

} // namespace

namespace
{

// A scene's messages share the run's one allowance of its log: a $preFrame of a hundred unknown
// commands of 20 KB writes its errors every frame (and in the untimed walk before) until the
// allowance is spent; the run's log ends them with one line saying how many were left out.
TEST_F(MorlundPluginTest, AScenesMessagesStayWithinTheRunsLogAllowance)
{
    std::string unknown;
    for (int i = 0; i < 100; ++i)
        unknown += " #unknown" + std::to_string(i) + std::string(20 * 1000, 'x');
    data_.write(media + "noisy.scene", shortScene + "#setVariable $preFrame {" + unknown + " }\n");
    const plugintest::Run r = run("noisy.scene");
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::OK) << r.results[0].error_string;
    const std::string leftOut =
        " more messages left out: the run's log allowance of 1048576 bytes is spent\n";
    const size_t line = r.log.find(leftOut);
    ASSERT_NE(line, std::string::npos) << r.log.size() << " bytes logged";
    EXPECT_EQ(r.log.find(leftOut, line + 1), std::string::npos) << "one line";
    EXPECT_EQ(r.log.find("parse error", line), std::string::npos) << "nothing of the scene after it";
    size_t messages = 0;
    for (size_t at = r.log.find("parse error "); at != std::string::npos;
         at = r.log.find("parse error ", at + 1))
        messages += r.log.find('\n', at) + 1 - at;
    EXPECT_LE(messages, QXE::MessageLog::defaultAllowance);
    EXPECT_GT(messages, QXE::MessageLog::defaultAllowance - 40 * 1000) << "the allowance was written";
}

} // namespace
