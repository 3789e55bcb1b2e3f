// The optical-flow test object in this program: its settings, the path it runs and what it shows.
#include "tests/cl_driftel/TVL1App.h"

#include "tests/cl_driftel/test/FlowTestSupport.h"
#include "tests/support/GlxGraphicsContext.h"
#include "tests/support/PluginRun.h"
#include "zu/testing/LogCapture.h"

#include <filesystem>

namespace
{

using plugintest::Config;

class TVL1AppTest : public ::testing::Test
{
protected:
    TVL1AppTest() : data(plugintest::shaderFiles)
    {
        plugintest::holdDisplay();
        graphics = std::make_unique<GlxGraphicsContext>(256, 96);
        for (const std::string& kernel : flowtest::kernelFiles)
            data.copy(kernel);
        flowtest::placeClip(data, "pinwheels.ogg", "pinwheels_1fps.ogg");
    }
    ~TVL1AppTest() override { cvx::cl::setTreatCpuAsNonCpu(false); }

    void run(TVL1App& app, const zu::JsonValue& raw)
    {
        ASSERT_TRUE(graphics->isValid()) << graphics->error();
        app.setConfig(makeDescriptor("", "cl_driftel", data.readPath(), data.writePath(), 0, 256, 96, raw));
        app.setGraphicsContext(graphics.get());
        ASSERT_TRUE(app.init()) << app.result();
        app.run();
        graphics->doneCurrent();
        ASSERT_EQ(app.results().size(), 1u);
        EXPECT_EQ(app.results()[0].status, tfw::TestResult::OK) << app.results()[0].error_string;
        EXPECT_EQ(app.results()[0].compute_result.iteration_count, 1);
    }

    plugintest::DataFolder data;
    std::unique_ptr<GlxGraphicsContext> graphics;
};

// Without warm-up the settings choose the one calculator; a fractional path is truncated.
TEST_F(TVL1AppTest, WithoutWarmUpTheSettingsChooseThePath)
{
    struct Case
    {
        double codePath;
        bool unorm;
        int expected;
    };
    // 8-bit frames are kept as set on every path; on the buffer path they change no kernel, so
    // the host path shows that, and the buffer cases use the program the other tests compile.
    const Case cases[] = {{1, false, TVL1Calculator::bufferPath},
                          {1.9, false, TVL1Calculator::bufferPath},
                          {2, true, TVL1Calculator::imagePath},
                          {0, true, TVL1Calculator::cpuPath}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePath);
        LogCapture log;
        TVL1App app;
        run(app, Config()
                     .set("itercount", 1)
                     .set("warmup", false)
                     .set("codePath", c.codePath)
                     .set("unorm", c.unorm));
        EXPECT_TRUE(log.contains("[INFO ]: TVL1 - no warmup, command line arguments used"));
        ASSERT_TRUE(app.calculator);
        EXPECT_EQ(app.calculator->codePath, c.expected);
        EXPECT_EQ(app.calculator->unorm, c.unorm);
        EXPECT_FALSE(app.bufferCalculator);
        EXPECT_FALSE(app.imageCalculator);
    }
}

// On a device that is not a CPU the image candidates are timed and one of them runs, with
// 8-bit frames; the dumped picture shows the frame beside its flow colours.
TEST_F(TVL1AppTest, WarmUpOnAGpuChoosesAnImagePath)
{
    cvx::cl::setTreatCpuAsNonCpu(true);
    LogCapture log;
    TVL1App app;
    run(app, Config().set("itercount", 1).set("dump", true));
    const bool plain = log.contains("[INFO ]: TVL1 - unorm image codepath selected");
    const bool local = log.contains("[INFO ]: TVL1 - unorm image codepath with local iter selected");
    EXPECT_NE(plain, local);
    ASSERT_TRUE(app.imageCalculator);
    EXPECT_TRUE(app.imageCalculator->unorm);
    EXPECT_EQ(app.imageCalculator->localIteration, local);
    EXPECT_FALSE(app.calculator);

    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data.writePath()))
        if (entry.path().extension() == ".png")
        {
            ++pictures;
            std::filesystem::copy_file(entry.path(),
                                       std::filesystem::path(CORVANE_BINARY_DIR) / "cl_driftel_dump.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    EXPECT_EQ(pictures, 1u);
}

} // namespace
