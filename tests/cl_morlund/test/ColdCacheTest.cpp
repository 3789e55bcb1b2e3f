// With an empty kernel cache, everything the OpenCL runtime compiles for the video-compositions
// test happens before the timing: the Gaussian filter's local-size candidates are compiled before
// they are timed, and the measured passes compile nothing. Each case runs in a process of its own
// (CTest), so each starts with a cache of its own.
#include "cvx/cl/Program.h"
#include "cvx/media/Image.h"
#include "tests/cl_morlund/GaussFilterNode.h"
#include "tests/cl_morlund/VideoProc.h"
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/support/KernelCache.h"
#include "tests/support/PluginRun.h"
#include "tests/support/PluginTestSupport.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{

using plugintest::Config;
namespace fs = std::filesystem;

const std::string media = "media/desktop/videoProc/";

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bench scene tools/bench/gauss.sh writes: one Gaussian node of radius 6 over a 1280x720 frame.
std::string gaussScene(int frames)
{
    return "#setVariable $frameCount " + std::to_string(frames) + R"(
#setVariable $passCount 1
#setVariable $queueCount 1
#setVariable $preFrame 0
#setVariable $frameId #createAttribute "valueAttribute" "float"
#setVariable $passId #createAttribute "valueAttribute" "int"
#setVariable $queue #createAttribute "valueAttribute" "int"
#setVariable $frame #createAttribute "imageAttribute" 1280 720
#setAttributeValue $frame "media/desktop/videoProc/bench_frame.png"
#setVariable $resultImage #createAttribute "imageAttribute" 1280 720
#setVariable $radius #createAttribute "valueAttribute" "int"
#setAttributeValue $radius 6
#setVariable $rootNode #createNode "gaussFilter"
#setNodeAttribute $rootNode 0 $frame
#setNodeAttribute $rootNode 1 $resultImage
#setNodeAttribute $rootNode 2 $radius
#setNodeAttribute $rootNode 3 $queue
#setVariable $prePass { }
)";
}

class MorlundColdCacheTest : public ::testing::Test
{
protected:
    MorlundColdCacheTest() : data_(plugintest::shaderFiles)
    {
        for (const char* folder : {"src_cl/common", "src_cl/desktop/videoProc"})
            for (const fs::directory_entry& entry :
                 fs::recursive_directory_iterator(plugintest::sourceData() / folder))
                if (entry.is_regular_file())
                    data_.copy(fs::relative(entry.path(), plugintest::sourceData()).string());
    }

    // Runs the scene and returns the kernels compiled when the measured region started.
    std::vector<std::string> runScene(const std::string& scene, bool warmup)
    {
        const KernelCacheWatch watch(cache_);
        plugintest::holdDisplay();
        PluginClassRun classes(320, 180);
        VideoProc test;
        plugintest::runPassing(classes, test, "cl_morlund", data_,
                               Config().set("scene", scene.c_str()).set("warmup", warmup));
        EXPECT_EQ(watch.atRegionStarts.size(), 1u);
        return watch.lastRegionStart();
    }

    FreshKernelCache cache_;
    plugintest::DataFolder data_;
};

// The shipped scene changes its blur radius and its tile count from frame to frame: each new
// size is a launch shape the runtime compiles for, and all are compiled before the timing.
TEST_F(MorlundColdCacheTest, ShippedSceneCompilesNothingInsideTheMeasuredPasses)
{
    const fs::path bundleMedia = fs::path(CORVANE_BUNDLE_DIR) / "data/cvx" / media;
    fs::create_directories(fs::path(data_.readPath()) / media);
    for (const char* file : {"videoProc.ogv", "overlay.png"})
        fs::copy_file(bundleMedia / file, fs::path(data_.readPath()) / media / file);
    // Twenty frames of the shipped scene reach three tile counts and two blur radii.
    const std::string shipped = readText(plugintest::sourceData() / media / "tile_512.scene");
    data_.write(media + "short_tile.scene",
                std::regex_replace(shipped, std::regex(R"(\$frameCount 300)"), "$$frameCount 20"));

    const std::vector<std::string> atRegionStart = runScene("short_tile.scene", true);
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache_.compiledKernels(), atRegionStart);
}

TEST_F(MorlundColdCacheTest, OneGaussianNodeSceneCompilesNothingInsideTheMeasuredPasses)
{
    cvx::Image frame(1280, 720, cvx::Image::RGBA);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(i * 13);
    data_.savePicture(media + "bench_frame.png", frame);
    data_.write(media + "bench_gauss_6.scene", gaussScene(3));

    const std::vector<std::string> atRegionStart = runScene("bench_gauss_6.scene", false);
    EXPECT_FALSE(atRegionStart.empty());
    EXPECT_EQ(cache_.compiledKernels(), atRegionStart);
}

class GaussTuningColdCacheTest : public MorlundEnvironmentTest
{
protected:
    FreshKernelCache cache_;
};

// Each local-size candidate has been compiled before the candidates are timed.
TEST_F(GaussTuningColdCacheTest, CandidatesAreCompiledBeforeTheyAreTimed)
{
    environment().addQueue(true);
    const std::string source = "#define USE_UCHAR4\n\n" + GaussFilterNode::weightsText(2) +
                               readText(plugintest::sourceData() / "src_cl/common/image_filters/gauss_dt.cl");
    cvx::cl::Program program(context(), "-D FILTER_RAD=2 -D FILTER_SIZE=5", {source});
    ImageAttribute source512(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);
    ImageAttribute destination512(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);

    const KernelCacheWatch watch(cache_);
    GaussFilterNode::tuneKernel(environment(), program.kernel("gauss1DImage"), source512.image(),
                                destination512.image());
    const std::vector<std::string> atTiming = watch.lastTimingStart();
    EXPECT_FALSE(atTiming.empty());
    EXPECT_EQ(cache_.compiledKernels(), atTiming);
}

} // namespace
