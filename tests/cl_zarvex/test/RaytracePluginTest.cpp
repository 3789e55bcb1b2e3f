// The path-tracing plug-in run end to end on the built bundle as the host runs it, and its test
// object with a worker made to fail and with the GPU code paths on the CPU device.
#include "cvx/cl/Base.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/test/RunDataSupport.h"
#include "zu/testing/LogCapture.h"

#include <atomic>
#include <cmath>
#include <set>
#include <stdexcept>

namespace
{

using namespace zarvextest;
using plugintest::Config;

plugintest::Run runModule(const RunData& data, const zu::JsonValue& raw, int cancelAfterMs = -1,
                          int configIndex = 0)
{
    plugintest::Run run = plugintest::runTest("cl_zarvex", data, raw, cancelAfterMs, configIndex);
    EXPECT_TRUE(run.outcome.ran) << run.outcome.error;
    return run;
}

void expectScored(const tfw::TestResult& result, int iterations)
{
    EXPECT_EQ(result.status, tfw::TestResult::OK) << result.error_string;
    EXPECT_EQ(result.test_id, "cl_zarvex");
    EXPECT_EQ(result.unit, "frames/sec");
    EXPECT_EQ(result.compute_result.iteration_count, iterations);
    EXPECT_GT(result.score, 0.0);
    EXPECT_TRUE(std::isfinite(result.score));
}

TEST(RaytracePlugin, OneFrameScoresFramesPerSecondAndIsDumped)
{
    const RunData data;
    const plugintest::Run r = runModule(data, Config().set("itercount", 1).set("dump", true));
    ASSERT_EQ(r.results.size(), 1u) << r.log;
    expectScored(r.results[0], 1);

    // One picture per shown frame, at the rendered size whatever the window; it is kept to be
    // looked at.
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(data.writePath()))
        if (entry.path().extension() == ".png")
            pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    // Read back as a data file: the write path lies below the read path.
    QXE::RunContext reader(data.readPath(), "", nullptr);
    const std::string picture =
        std::filesystem::path(pictures.back()).lexically_relative(data.readPath()).string();
    const cvx::Image frame = cvx::PNG::load(reader, reader.readFolder(), picture, false);
    ASSERT_EQ(frame.width, 1024u);
    ASSERT_EQ(frame.height, 576u);
    std::set<std::uint32_t> colours;
    size_t dark = 0;
    for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
    {
        colours.insert(std::uint32_t(frame.pixels[i]) << 16 | std::uint32_t(frame.pixels[i + 1]) << 8 |
                       frame.pixels[i + 2]);
        dark += frame.pixels[i] + frame.pixels[i + 1] + frame.pixels[i + 2] == 0;
    }
    EXPECT_GT(colours.size(), 100u) << "a rendered frame is not uniform";
    EXPECT_LT(dark, frame.pixels.size() / 4 / 2) << "most of the frame is lit";
    std::filesystem::copy_file(pictures.back(),
                               std::filesystem::path(CORVANE_BINARY_DIR) / "cl_zarvex_dump.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(RaytracePlugin, TwoContextsGiveTwoResults)
{
    const int config = twoContextConfiguration();
    ASSERT_GE(config, 0) << "no configuration of two devices; run with POCL_DEVICES=\"pthread pthread\"";
    const RunData data;
    const plugintest::Run r = runModule(data, Config().set("itercount", 2), -1, config);
    ASSERT_EQ(r.results.size(), 2u) << r.log;
    for (const tfw::TestResult& result : r.results)
        expectScored(result, 2);
    EXPECT_EQ(r.results[0].compute_result.deviceId, 0);
    EXPECT_EQ(r.results[1].compute_result.deviceId, 1);
}

TEST(RaytracePlugin, CancelGivesCancelled)
{
    const RunData data;
    // Without an itercount the run would render 56 s of animation.
    const plugintest::Run r = runModule(data, Config().set("warmup", false), 0);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::CANCELLED);
    EXPECT_EQ(r.results[0].error_string, "Test cancelled");
}

TEST(RaytracePlugin, MissingFileFailsWithItsPath)
{
    for (const std::string& name :
         {dataFolder + "/kdnoderope.dat", std::string("src_cl/desktop/rt_qxe/rt_intersect.cl")})
    {
        const RunData data(name);
        const plugintest::Run r = runModule(data, Config().set("itercount", 1));
        EXPECT_FALSE(r.outcome.initOk) << name;
        ASSERT_EQ(r.results.size(), 1u) << name;
        const std::string& error = r.results[0].error_string;
        EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED) << name;
        EXPECT_EQ(error.rfind("File not found: ", 0), 0u) << name << ": " << error;
        const std::string file = name.substr(name.rfind('/'));
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), file.size())), file) << error;
        EXPECT_NE(error.find(data.readPath()), std::string::npos) << error;
    }
}

// A worker that throws at its chosen frame; the others render on.
struct FailingFrame
{
    const char* what;
    std::function<void()> raise;
    std::string text;
};

TEST(RaytraceWorkers, AnErrorInOneWorkerFailsEveryContextWithItsText)
{
    const int config = twoContextConfiguration();
    ASSERT_GE(config, 0) << "no configuration of two devices; run with POCL_DEVICES=\"pthread pthread\"";
    const RunData data;
    const FailingFrame cases[] = {
        {"OpenCL error", [] { throw cvx::cl::Exception("CL_OUT_OF_RESOURCES"); }, "CL_OUT_OF_RESOURCES"},
        {"runtime error", [] { throw std::runtime_error("scene lost its camera"); }, "scene lost its camera"},
        {"anything else", [] { throw 42; }, "Unknown error"},
    };
    for (const FailingFrame& c : cases)
    {
        RaytraceQXE test;
        // The workers' errors are the test, not the picture: a sixteenth of the pixels.
        test.imageWidth = 256;
        test.imageHeight = 144;
        std::atomic<int> frames{0};
        // The second frame to start: one worker fails while the other renders.
        test.frameCheck = [&](std::int32_t)
        {
            if (++frames == 2)
                c.raise();
        };
        testing::internal::CaptureStdout();
        // Without the failure the run would go on to its sixth frame and score.
        const bool initOk = runClasses(test, data, Config().set("itercount", 6).set("warmup", false), config);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(initOk) << c.what << ": " << test.result();
        ASSERT_EQ(test.results().size(), 2u) << c.what;
        for (const tfw::TestResult& result : test.results())
        {
            EXPECT_EQ(result.status, tfw::TestResult::FAILED) << c.what;
            EXPECT_EQ(result.error_string, c.text) << c.what;
            EXPECT_EQ(result.score, 0.0) << c.what;
            EXPECT_EQ(result.unit, "frames/sec") << c.what;
        }
        EXPECT_NE(printed.find("Exception occurred: " + c.text + "\n"), std::string::npos)
            << c.what << printed;
        EXPECT_GE(frames.load(), 2) << c.what;
    }
}

// The GPU code paths on the CPU device: the warm-up measures the intersection kernels' local sizes
// and the filter transposes through local memory.
TEST(RaytraceWorkers, GpuPathsTuneTheIntersectionAndScore)
{
    struct GpuPaths
    {
        GpuPaths() { cvx::cl::setTreatCpuAsNonCpu(true); }
        ~GpuPaths() { cvx::cl::setTreatCpuAsNonCpu(false); }
    } gpuPaths;
    const RunData data;
    LogCapture log;
    RaytraceQXE test;
    // The tuning's candidates and the transposes are the test, not the picture: a sixteenth of the
    // pixels, still a whole number of every candidate's work-groups and of the transpose's tiles.
    test.imageWidth = 256;
    test.imageHeight = 144;
    // Count 0: the first frame ends the run.
    ASSERT_TRUE(runClasses(test, data, Config().set("itercount", 0), 0)) << test.result();
    ASSERT_EQ(test.results().size(), 1u);
    expectScored(test.results()[0], 0);
    EXPECT_TRUE(log.containsPart("Transpose kernel is: transpose local"));
    for (const char* kernel : {"wgsKD ", "wgsKDEX ", "wgsBVH "})
    {
        EXPECT_TRUE(log.containsPart(std::string("tune ") + kernel + "0 x 0")) << kernel;
        EXPECT_TRUE(log.containsPart(std::string("tune ") + kernel + "16 x 8")) << kernel;
        EXPECT_TRUE(log.containsPart(std::string("best ") + kernel)) << kernel;
    }
}

} // namespace
