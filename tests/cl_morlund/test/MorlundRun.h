// The video-compositions plug-in run end to end as the host runs it: the short scene of its own,
// its media and the bounds a hostile scene's run is held to.
#pragma once

#include "tests/support/PluginTestSupport.h"
#include "tests/support/TheoraEncoder.h"
#include "tools/fuzz/hostile/HostileScenes.h"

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
using hostile::media;

inline const std::string& shortScene = hostile::shortScene();

class MorlundPluginTest : public ::testing::Test
{
protected:
    MorlundPluginTest() : data_(plugintest::shaderFiles)
    {
        for (const std::string& file : kernelFiles)
            data_.copy(file);
        data_.write(media + "short.scene", shortScene);
        hostile::writeShortSceneMedia(data_.readPath());
    }

    plugintest::Run run(const std::string& scene, plugintest::CancelAt cancel = {})
    {
        plugintest::Run run = plugintest::runTest(
            "cl_morlund", data_, Config().set("scene", scene.c_str()).set("warmup", false), cancel);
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
};

// A scene of its own: the short scene's text with text added, and the error it fails with.
struct SceneCase
{
    std::string scene;
    std::string text;
    std::string error;
};

using hostile::loop;

} // namespace morlundrun
