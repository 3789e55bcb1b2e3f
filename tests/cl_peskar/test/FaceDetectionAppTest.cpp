// The face-detection test object in this program: its score, its window list and its settings.
#include "tests/cl_peskar/FaceDetectionApp.h"

#include "tests/cl_peskar/test/PluginDataSupport.h"
#include "zu/testing/FailingReads.h"
#include "zu/testing/LogCapture.h"

#include <filesystem>
#include <memory>

namespace
{

using namespace facetest;

TEST(FaceDetectionScore, MegapixelsPerComputeSecondInSinglePrecision)
{
    struct Case
    {
        std::uint64_t pixels;
        std::uint32_t computeMs;
        float score;
    };
    const Case cases[] = {
        {1280ull * 720 * 3000, 10000, 276.48f},
        {1280ull * 720, 1000, 0.9216f},
        // More frames than a 32-bit count of pixels holds.
        {1280ull * 720 * 2147483647ull, 4000000000u, 494.7802f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(static_cast<float>(FaceDetectionApp::score(c.pixels, c.computeMs)), c.score)
            << c.pixels;
}

// The cascade is sized before it is read: past its bound it is refused with the bound's text before
// the run's budget is asked for a byte of it; within its bound it is charged while it is held.
TEST(FaceDetectionCascade, IsRefusedPastItsBoundBeforeAByteIsChargedOrRead)
{
    const RunData data;
    QXE::RunContext run(data.readPath(), "", nullptr);
    {
        const QXE::HeldBytes text = FaceDetectionApp::readCascade(run);
        EXPECT_EQ(run.budget().used(), text.bytes.size());
        EXPECT_EQ(text.bytes.size(), std::filesystem::file_size(data.readPath() + cascadeFile));
    }
    EXPECT_EQ(run.budget().used(), 0u);

    data.grow(cascadeFile, 1ull << 30);
    // A budget far too small for it: only a refusal on the size alone names the cascade's bound.
    run.budget().limit = 1000;
    try
    {
        FaceDetectionApp::readCascade(run);
        ADD_FAILURE() << "the cascade was read";
    }
    catch (const QXE::RunStop& stop)
    {
        EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
        EXPECT_EQ(stop.text,
                  "Haar cascade: the XML text has 1073741824 bytes, more than the 8388608 it may have");
    }
    EXPECT_EQ(run.budget().used(), 0u);
}

// A read that the system fails midway is an error naming the cascade's file, and what it held is
// given back to the run.
TEST(FaceDetectionCascade, AReadThatFailsNamesTheFile)
{
    const RunData data;
    QXE::RunContext run(data.readPath(), "", nullptr);
    const std::string path = data.readPath() + cascadeFile;
    const zutest::FailingReads failing(path);
    if (!failing.active())
        GTEST_SKIP() << failing.why();
    try
    {
        FaceDetectionApp::readCascade(run);
        ADD_FAILURE() << "the cascade was read";
    }
    catch (const QXE::IOException& error)
    {
        EXPECT_STREQ(error.what(),
                     ("Cannot read Haar cascade " + path + ": Operation not permitted").c_str());
    }
    EXPECT_EQ(run.budget().used(), 0u);
}

TEST(FaceDetectionWindows, TwentyFourSizesFrom40WithGrowingSteps)
{
    std::vector<int> sizes;
    std::vector<int> steps;
    FaceDetectionApp::runWindows(sizes, steps);
    const std::vector<int> expectedSizes = {40, 43, 46, 49, 52, 55, 58, 61, 64,  67,  70,  73,
                                            76, 79, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109};
    const std::vector<int> expectedSteps = {3,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 22, 23};
    EXPECT_EQ(sizes, expectedSizes);
    EXPECT_EQ(steps, expectedSteps);
}

class FaceDetectionAppTest : public ::testing::Test, public WholeRun
{
};

// Without warm-up nothing is tuned: the buffer-mode detector runs the one-work-item kernel with
// the driver's local size over the 24-size list, and the image-mode one keeps no list.
TEST_F(FaceDetectionAppTest, WithoutWarmUpTheBufferDetectorRunsUntuned)
{
    LogCapture log;
    FaceDetectionApp app;
    run(app, plugintest::Config().set("itercount", 1).set("warmup", false));
    ASSERT_EQ(app.detector, app.bufferDetector.get());
    EXPECT_EQ(app.detector->currentKernel, app.detector->naiveKernel);
    EXPECT_EQ(app.detector->localSize.dimensions, 0);
    EXPECT_EQ(app.detector->windows.size(), 386552u);
    EXPECT_TRUE(app.imageDetector->windows.empty());
    EXPECT_EQ(log.countContaining("tune "), 0u);
    EXPECT_EQ(log.countContaining(" selected"), 0u);
    EXPECT_TRUE(log.contains("[INFO ]: iterCount: 1"));
}

// The warm-up times both detectors on what the measured loop runs, the 24-size list on a video
// frame, and the strictly faster one runs the loop; equal times go to image mode.
TEST_F(FaceDetectionAppTest, WarmUpChoosesTheModeFasterOverTheMeasuredWindows)
{
    struct Case
    {
        std::uint32_t bufferUs;
        std::uint32_t imageUs;
        int mode;
        const char* line;
    };
    const Case cases[] = {{41000, 41001, FaceDetector::bufferMode, "buffer selected"},
                          {41000, 41000, FaceDetector::imageMode, "image selected"},
                          {41001, 41000, FaceDetector::imageMode, "image selected"},
                          {0, FaceDetector::notMeasured, FaceDetector::bufferMode, "buffer selected"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line + (" " + std::to_string(c.bufferUs) + " " + std::to_string(c.imageUs)));
        LogCapture log;
        FaceDetectionApp app;
        std::vector<std::pair<int, size_t>> tuned;
        app.tuneDetector = [&](FaceDetector& d)
        {
            tuned.emplace_back(d.mode, d.windows.size());
            return d.mode == FaceDetector::bufferMode ? c.bufferUs : c.imageUs;
        };
        run(app, plugintest::Config().set("itercount", 1));
        const std::vector<std::pair<int, size_t>> expected = {{FaceDetector::bufferMode, 386552u},
                                                              {FaceDetector::imageMode, 386552u}};
        EXPECT_EQ(tuned, expected);
        EXPECT_EQ(app.detector->mode, c.mode);
        EXPECT_EQ(log.countContaining(" selected"), 1u);
        EXPECT_TRUE(log.contains(std::string("[INFO ]: ") + c.line));
    }
}

// With staticInput and no warm-up no video frame is decoded: the frames show the still picture,
// and the faces in it are outlined.
TEST_F(FaceDetectionAppTest, StaticInputShowsTheStillPicture)
{
    FaceDetectionApp app;
    run(app, plugintest::Config().set("itercount", 2).set("warmup", false).set("staticInput", true));
    ASSERT_TRUE(app.staticInput);
    const std::vector<std::uint8_t>& shown = app.detector->outputPixels;
    const std::vector<std::uint8_t>& still = app.stillImage.pixels;
    ASSERT_EQ(shown.size(), still.size());
    size_t outline = 0;
    size_t other = 0;
    for (size_t i = 0; i < shown.size(); i += 4)
    {
        if (std::equal(shown.begin() + i, shown.begin() + i + 4, still.begin() + i))
            continue;
        const bool white =
            shown[i] == 255 && shown[i + 1] == 255 && shown[i + 2] == 255 && shown[i + 3] == 255;
        ++(white ? outline : other);
    }
    EXPECT_EQ(other, 0u);
    // The still picture shows three faces of 48 to 84 pixels.
    EXPECT_GT(outline, 3u * 4 * 40);
}

} // namespace
