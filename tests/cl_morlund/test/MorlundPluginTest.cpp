// The video-compositions plug-in run end to end as the host runs it, on a short scene of its own.
#include "tests/support/PluginTestSupport.h"
#include "tests/support/TheoraEncoder.h"

#include <filesystem>
#include <fstream>

namespace
{

using plugintest::Config;
using plugintest::DataFolder;

const std::vector<std::string> kernelFiles = {
    "src_cl/common/image_filters/util.cl",        "src_cl/common/image_filters/gauss_dt.cl",
    "src_cl/common/common/yuvToRgba.cl",          "src_cl/desktop/videoProc/mixKernel.cl",
    "src_cl/desktop/videoProc/maskKernel.cl",     "src_cl/desktop/videoProc/mosaicKernel.cl",
    "src_cl/desktop/videoProc/colorConvert.cl",   "src_cl/desktop/videoProc/invertColor.cl",
    "src_cl/desktop/videoProc/targetMatching.cl", "src_cl/desktop/videoProc/quaternion.cl",
    "src_cl/desktop/videoProc/transformImage.cl",
};
const std::string media = "media/desktop/videoProc/";

// Four frames in two passes: the video turned and blurred on queue 0 beside the picture's hue
// change on queue 1, then tiles and a fade on queue 0.
const std::string shortScene = R"(
#setVariable $frameCount 4
#setVariable $passCount 2
#setVariable $queueCount 2
#setVariable $preFrame { #setVariable $framesStarted #compare $framesStarted + 1 }
#setVariable $framesStarted 0
#setVariable $frameId #createAttribute "valueAttribute" "float"
#setVariable $passId #createAttribute "valueAttribute" "int"
#setVariable $resultImage #createAttribute "imageAttribute" 64 64
#setVariable $q0 #createAttribute "valueAttribute" "int"
#setVariable $q1 #createAttribute "valueAttribute" "int"
#setAttributeValue $q1 1
#setVariable $videoImage #createAttribute "imageAttribute" 48 32
#setVariable $time #createAttribute "valueAttribute" "float"
#setVariable $step #createAttribute "valueAttribute" "float"
#setAttributeValue $step 0.04
#setVariable $clock #createNode "attributeOperationNode" "multiple" 1 "float"
#setNodeAttribute $clock 0 $frameId
#setNodeAttribute $clock 1 $step
#setNodeAttribute $clock 2 $time
#setVariable $video #createNode "videoNode" "clip.ogv"
#setNodeAttribute $video 0 $videoImage
#setNodeAttribute $video 1 $time
#setNodeAttribute $video 2 $q0
#connectNode $video $clock
#setVariable $turn #createNode "interpolate" 1 "float" [ 0.0 3.0 ] [ 0.0 90.0 ]
#setNodeAttribute $turn 0 $frameId
#setVariable $where #createAttribute "vectorAttribute" 2 "float"
#setAttributeValue $where [ 32.0 32.0 ]
#setVariable $size #createAttribute "vectorAttribute" 2 "float"
#setAttributeValue $size [ 1.0 1.0 ]
#setVariable $turned #createAttribute "imageAttribute" 64 64
#setVariable $transform #createNode "transformNode" 64 64
#setNodeAttribute $transform 0 $where
#setNodeAttribute $transform 1 #getNodeAttribute $turn 1
#setNodeAttribute $transform 2 $size
#setNodeAttribute $transform 3 $videoImage
#setNodeAttribute $transform 4 $turned
#setNodeAttribute $transform 6 $q0
#connectNode $transform $video
#connectNode $transform $turn
#setVariable $radius #createAttribute "valueAttribute" "int"
#setAttributeValue $radius 3
#setVariable $blurred #createAttribute "imageAttribute" 64 64
#setVariable $blur #createNode "gaussFilter"
#setNodeAttribute $blur 0 $turned
#setNodeAttribute $blur 1 $blurred
#setNodeAttribute $blur 2 $radius
#setNodeAttribute $blur 3 $q0
#connectNode $blur $transform
#setVariable $picture #createAttribute "imageAttribute" 64 64
#setAttributeValue $picture "media/desktop/videoProc/picture.png"
#setVariable $mode #createAttribute "valueAttribute" "int"
#setAttributeValue $mode 2
#setVariable $shift #createAttribute "valueAttribute" "float"
#setAttributeValue $shift 120.0
#setVariable $one #createAttribute "valueAttribute" "float"
#setAttributeValue $one 1.0
#setVariable $tinted #createAttribute "imageAttribute" 64 64
#setVariable $tint #createNode "convertColor"
#setNodeAttribute $tint 0 $picture
#setNodeAttribute $tint 1 $tinted
#setNodeAttribute $tint 2 $mode
#setNodeAttribute $tint 3 $shift
#setNodeAttribute $tint 4 $one
#setNodeAttribute $tint 5 $one
#setNodeAttribute $tint 6 $q1
#setVariable $tile #createAttribute "valueAttribute" "int"
#setAttributeValue $tile 6
#setVariable $tiled #createAttribute "imageAttribute" 64 64
#setVariable $mosaic #createNode "mosaic"
#setNodeAttribute $mosaic 0 $blurred
#setNodeAttribute $mosaic 1 $tiled
#setNodeAttribute $mosaic 2 $tile
#setNodeAttribute $mosaic 3 $tile
#setNodeAttribute $mosaic 4 $q0
#setVariable $half #createAttribute "valueAttribute" "float"
#setAttributeValue $half 0.5
#setVariable $fade #createNode "fade"
#setNodeAttribute $fade 0 $resultImage
#setNodeAttribute $fade 1 $tiled
#setNodeAttribute $fade 2 $tinted
#setNodeAttribute $fade 3 $half
#setNodeAttribute $fade 4 $q0
#connectNode $fade $mosaic
#setVariable $first #createNode "dummy"
#connectNode $first $blur
#connectNode $first $tint
#setVariable $prePass { #setVariable $rootNode $first
    #if #compare #getAttributeValue $passId == 1 { #setVariable $rootNode $fade } { } }
)";

class MorlundPluginTest : public ::testing::Test
{
protected:
    MorlundPluginTest() : data_(plugintest::shaderFiles)
    {
        for (const std::string& file : kernelFiles)
            data_.copy(file);
        data_.write(media + "short.scene", shortScene);
        writeMedia();
        // The video node leaves its timer log in the current folder.
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(data_.writePath());
    }
    ~MorlundPluginTest() override { std::filesystem::current_path(previousFolder_); }

    void writeMedia()
    {
        cvx::Image picture(64, 64, cvx::Image::RGBA);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = static_cast<std::uint8_t>(i * 7);
        data_.savePicture(media + "picture.png", picture);
        theoraenc::Settings settings;
        settings.width = 48;
        settings.height = 32;
        std::ostringstream video;
        theoraenc::encode(video, settings, 10,
                          [](int index, std::uint8_t* rgb) { theoraenc::patternFrame(48, 32, index, rgb); });
        data_.write(media + "clip.ogv", video.str());
    }

    plugintest::Run run(const std::string& scene, int cancelAfterMs = -1)
    {
        plugintest::Run run = plugintest::runTest(
            "cl_morlund", data_, Config().set("scene", scene.c_str()).set("warmup", false), cancelAfterMs);
        EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
        EXPECT_EQ(run.results.size(), 1u);
        return run;
    }
    tfw::TestResult result(const std::string& scene, int cancelAfterMs = -1)
    {
        const plugintest::Run r = run(scene, cancelAfterMs);
        return r.results.empty() ? tfw::TestResult() : r.results[0];
    }

    DataFolder data_;
    std::filesystem::path previousFolder_;
};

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
        writeMedia();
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

// The most memory this process has held, from the kernel's own count.
long long peakMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A scene of its own: the short scene's text with text added, and the error it fails with.
struct SceneCase
{
    std::string scene;
    std::string text;
    std::string error;
};

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's shadow memory and quarantine come on top of what the run keeps.
constexpr long long peakBound = 2000LL * 1000 * 1000;
#else
constexpr long long peakBound = 1000LL * 1000 * 1000;
#endif

// Ends a block with a call of $name, then sets $name to a block that runs body count times (the
// script's counter is $k).
std::string loop(const std::string& name, int count, const std::string& body)
{
    return "#setVariable $k " + std::to_string(count) + " #call $" + name + " }\n#setVariable $" + name +
           " { " + body + " #setVariable $k #compare $k - 1 #if #compare $k > 0 $" + name + " { } }\n";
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
        EXPECT_LT(peakMemoryBytes(), peakBound) << c.scene;
    }
}

TEST_F(MorlundPluginTest, WhatARunKeepsAndItsImagesAreBoundedNamingTheBound)
{
    const std::string keeps =
        "script stopped: it keeps more than 1000000 nodes, attributes, connections and list "
        "values until the test ends";
    const std::string images = " bytes of image memory one run may keep in host and device memory together";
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
        EXPECT_LT(peakMemoryBytes(), peakBound) << c.scene;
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
