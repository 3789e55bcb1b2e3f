// The video-compositions plug-in run end to end as the host runs it: the short scene of its own,
// its media and the bounds a hostile scene's run is held to.
#pragma once

#include "tests/cl_morlund/test/PeakMemory.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/TheoraEncoder.h"

#include <filesystem>
#include <fstream>

namespace morlundrun
{

using plugintest::Config;
using plugintest::DataFolder;

inline const std::vector<std::string> kernelFiles = {
    "src_cl/common/image_filters/util.cl",        "src_cl/common/image_filters/gauss_dt.cl",
    "src_cl/common/common/yuvToRgba.cl",          "src_cl/desktop/videoProc/mixKernel.cl",
    "src_cl/desktop/videoProc/maskKernel.cl",     "src_cl/desktop/videoProc/mosaicKernel.cl",
    "src_cl/desktop/videoProc/colorConvert.cl",   "src_cl/desktop/videoProc/invertColor.cl",
    "src_cl/desktop/videoProc/targetMatching.cl", "src_cl/desktop/videoProc/quaternion.cl",
    "src_cl/desktop/videoProc/transformImage.cl",
};
inline const std::string media = "media/desktop/videoProc/";

// Four frames in two passes: the video turned and blurred on queue 0 beside the picture's hue
// change on queue 1, then tiles and a fade on queue 0.
inline const std::string shortScene = R"(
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

// A scene of its own: the short scene's text with text added, and the error it fails with.
struct SceneCase
{
    std::string scene;
    std::string text;
    std::string error;
};

// Ends a block with a call of $name, then sets $name to a block that runs body count times (the
// script's counter is $k).
inline std::string loop(const std::string& name, int count, const std::string& body)
{
    return "#setVariable $k " + std::to_string(count) + " #call $" + name + " }\n#setVariable $" + name +
           " { " + body + " #setVariable $k #compare $k - 1 #if #compare $k > 0 $" + name + " { } }\n";
}

} // namespace morlundrun
