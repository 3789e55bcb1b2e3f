// The face-detection plug-in run end to end as the host runs it.
#include "tests/cl_peskar/test/PluginDataSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace
{

using namespace facetest;
using plugintest::Config;

plugintest::Run run(const RunData& data, const zu::JsonValue& raw, int cancelAfterMs = -1)
{
    plugintest::Run run = plugintest::runTest("cl_peskar", data, raw, cancelAfterMs);
    EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
    EXPECT_EQ(run.results.size(), 1u);
    return run;
}

// Where the log holds the line, or npos.
size_t lineAt(const plugintest::Run& run, const std::string& line, size_t from = 0)
{
    return run.log.find("[INFO ]: " + line + "\n", from);
}

TEST(FaceDetectionPlugin, WarmUpRunScoresMegapixelsPerSecond)
{
    const RunData data;
    const plugintest::Run r = run(data, Config().set("itercount", 3).set("dump", true));
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string;
    EXPECT_EQ(result.test_id, "cl_peskar");
    EXPECT_EQ(result.unit, "mpixel/sec");
    EXPECT_GT(result.score, 0.0);
    EXPECT_EQ(result.compute_result.iteration_count, 3);

    // In order: each detector's warm-up with its one CPU candidate, the choice, the closing lines.
    size_t at = 0;
    for (const char* line : {"FaceDetectionApp::appInitialize", "FaceDetectionApp::appRun", "buffer warmup",
                             "tune violaJones_NAIVE - 0", "best kernel violaJones_NAIVE - 0", "image warmup",
                             "tune violaJones_NAIVE - 0", "best kernel violaJones_NAIVE - 0"})
    {
        at = lineAt(r, line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.log;
        ++at;
    }
    const size_t buffer = lineAt(r, "buffer selected", at);
    const size_t image = lineAt(r, "image selected", at);
    ASSERT_NE(buffer == std::string::npos, image == std::string::npos) << r.log;
    at = std::min(buffer, image);
    at = lineAt(r, "iterCount: 3", at);
    ASSERT_NE(at, std::string::npos) << r.log;
    for (const char* part : {" sec - cl compute\n", " sec - cl read\n", " sec - gl render\n", " sec\n"})
    {
        at = r.log.find(part, at);
        EXPECT_NE(at, std::string::npos) << part << r.log;
    }
    EXPECT_EQ(r.log.find("[INFO ]: tune violaJones_LWS"), std::string::npos)
        << "a CPU device tries no group kernel";

    // One picture per frame: the frame with its faces outlined; the last is kept to be looked at.
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(data.writePath()))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 3u);
    std::sort(pictures.begin(), pictures.end());
    std::filesystem::copy_file(pictures.back(),
                               std::filesystem::path(CORVANE_BINARY_DIR) / "cl_peskar_dump.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(FaceDetectionPlugin, CancelLeavesNoScore)
{
    const RunData data;
    // Without an itercount the loop would run for 15 s of frames.
    const plugintest::Run r = run(data, Config().set("warmup", false), 1500);
    ASSERT_EQ(r.results.size(), 1u);
    const tfw::TestResult& result = r.results[0];
    EXPECT_EQ(result.status, tfw::TestResult::CANCELLED) << result.error_string;
    EXPECT_EQ(result.error_string, "Test cancelled");
    EXPECT_EQ(result.score, -1.0);
    EXPECT_EQ(result.unit, "");
    EXPECT_EQ(lineAt(r, "iterCount: 1"), std::string::npos) << r.log;
}

TEST(FaceDetectionPlugin, BadDataFailsWithItsText)
{
    // Each text begins as given and, when a file is missing, ends with that file's name.
    struct Case
    {
        const char* what;
        std::function<void(const RunData&)> spoil;
        std::string text;
        std::string file;
    };
    const std::string pictureText = "Unsupported picture: " + stillFile +
                                    " must be an 8-bit RGBA PNG of 1280x720 pixels, the size of "
                                    "stuttgart_facedetect1fps_720.ogg";
    const Case cases[] = {
        {"missing cascade", [](const RunData& d) { d.remove(cascadeFile); }, "File not found: ", cascadeFile},
        {"missing picture", [](const RunData& d) { d.remove(stillFile); }, "File not found: ", stillFile},
        {"RGB picture",
         [](const RunData& d) { d.savePicture(stillFile, cvx::Image(1280, 720, cvx::Image::RGB)); },
         pictureText, ""},
        {"small picture",
         [](const RunData& d) { d.savePicture(stillFile, cvx::Image(640, 360, cvx::Image::RGBA)); },
         pictureText, ""},
        {"text as picture", [](const RunData& d) { d.write(stillFile, "not a picture"); }, "Invalid png file",
         ""},
        {"missing video", [](const RunData& d) { d.remove(videoFile); },
         "The file does not exist=", videoFile},
        {"missing integral kernels", [](const RunData& d) { d.remove(satKernel); },
         "File not found: ", satKernel},
        {"missing cascade kernels", [](const RunData& d) { d.remove(cascadeKernel); },
         "File not found: ", cascadeKernel},
        // The cascade and the kernels are read as every data file is: a FIFO is refused at once
        // (an open that blocked would hold the case to its timeout), a link to a file outside
        // the data folder is refused and never read.
        {"FIFO cascade", [](const RunData& d) { d.makeFifo(cascadeFile); },
         "path '" + cascadeFile + "' refused: not a regular file", ""},
        {"cascade linked outside", [](const RunData& d) { d.linkOutside(cascadeFile); },
         "path '" + cascadeFile + "' refused: a link leads outside the data folder", ""},
        {"FIFO kernel source", [](const RunData& d) { d.makeFifo(satKernel); },
         "path '" + satKernel + "' refused: not a regular file", ""},
        {"kernel source linked outside", [](const RunData& d) { d.linkOutside(cascadeKernel); },
         "path '" + cascadeKernel + "' refused: a link leads outside the data folder", ""},
        // Each is sized before it is read: one past its bound, or past what the run's budget holds,
        // is refused with the bound's text, nothing of it read.
        {"cascade of a gigabyte", [](const RunData& d) { d.grow(cascadeFile, 1ull << 30); },
         "Haar cascade: the XML text has 1073741824 bytes, more than the 8388608 it may have", ""},
        {"kernel source of a gigabyte", [](const RunData& d) { d.grow(satKernel, 1ull << 30); },
         "script stopped: kernel source " + satKernel + " needs 1073741824 bytes, past the ", ""},
        {"video of a gigabyte", [](const RunData& d) { d.grow(videoFile, 1ull << 30); },
         "script stopped: video stuttgart_facedetect1fps_720.ogg file needs 1073741824 bytes, past the ", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const RunData spoilt;
        c.spoil(spoilt);
        const plugintest::Run r = run(spoilt, Config().set("itercount", 1));
        EXPECT_FALSE(r.outcome.initOk);
        ASSERT_EQ(r.results.size(), 1u);
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
        const std::string& text = r.results[0].error_string;
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        if (!c.file.empty())
        {
            EXPECT_NE(text.find(spoilt.readPath()), std::string::npos) << text;
            EXPECT_EQ(text.size() - std::min(text.size(), c.file.size()), text.rfind(c.file)) << text;
        }
    }
}

} // namespace
