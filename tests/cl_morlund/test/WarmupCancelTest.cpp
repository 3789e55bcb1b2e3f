// A cancel that lands while the warm-up tunes the Gaussian filter's local sizes ends the run
// CANCELLED: the tuning reads the times of no launch that was never enqueued.
#include "cvx/LocalSizeTuning.h"
#include "tests/cl_morlund/VideoProc.h"
#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"

#include <filesystem>

namespace
{

namespace fs = std::filesystem;

TEST(WarmupCancelTest, ACancelDuringTheGaussianTuningEndsTheRunCancelled)
{
    plugintest::DataFolder data(plugintest::shaderFiles);
    for (const char* folder : {"src_cl/common", "src_cl/desktop/videoProc"})
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(plugintest::sourceData() / folder))
            if (entry.is_regular_file())
                data.copy(fs::relative(entry.path(), plugintest::sourceData()).string());
    // The scene is read before the programs build and the tuning runs: it must be one that reads.
    data.write(std::string(VideoProc::sceneFolder) + "/small.scene", R"(
#setVariable $frameCount 1
#setVariable $passCount 1
#setVariable $queueCount 1
#setVariable $preFrame 0
#setVariable $frameId #createAttribute "valueAttribute" "float"
#setVariable $passId #createAttribute "valueAttribute" "int"
#setVariable $resultImage #createAttribute "imageAttribute" 8 8
#setVariable $rootNode #createNode "dummy"
#setVariable $prePass { }
)");

    plugintest::holdDisplay();
    PluginClassRun classes(320, 180);
    ASSERT_TRUE(classes.isValid()) << classes.error();
    VideoProc test;
    // Cancelled when the tuning starts to time its first radius's candidates.
    bool tuning = false;
    cvx::setCandidateTimingObserver(
        [&](std::size_t, cvx::CandidateTiming point)
        {
            if (point != cvx::CandidateTiming::starts || tuning)
                return;
            tuning = true;
            test.cancelled = true;
            test.cancel();
        });
    classes.run(test, "cl_morlund", data.readPath(), data.writePath(),
                plugintest::Config().set("scene", "small.scene").set("warmup", true));
    cvx::setCandidateTimingObserver({});

    EXPECT_TRUE(tuning) << "the run never reached the tuning";
    ASSERT_EQ(test.results().size(), 1u);
    EXPECT_EQ(test.results()[0].status, tfw::TestResult::CANCELLED) << test.results()[0].error_string;
}

} // namespace
