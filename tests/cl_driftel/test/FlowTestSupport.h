#pragma once

// What the optical-flow tests share: a data folder with the kernels and a clip in the video's
// place, the device contexts, and the flow a calculator solved.

#include "cvx/cl/Base.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "tests/cl_driftel/TVL1Calculator.h"
#include "tests/support/PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace flowtest
{

inline const std::vector<std::string> kernelFiles = {
    "src_cl/common/image_filters/yuv_to_rgba.cl", "src_cl/desktop/opticalflow_tvl1/oggDecode.cl",
    "src_cl/desktop/opticalflow_tvl1/tvl1_common.cl", "src_cl/desktop/opticalflow_tvl1/tvl1_bfr.cl",
    "src_cl/desktop/opticalflow_tvl1/tvl1_img.cl"};
inline const std::string mediaFolder = "media/desktop/tvl1/";

// A generated clip of the build tree ("translate.ogg", "rotate.ogg", "pinwheels.ogg").
inline std::filesystem::path clip(const std::string& name)
{
    return std::filesystem::path(CLIP_DIR) / name;
}

// Puts a clip into the data folder's video folder under the given name.
inline void placeClip(const plugintest::DataFolder& data, const std::string& clipName,
                      const std::string& asName)
{
    const std::filesystem::path target = std::filesystem::path(data.readPath()) / mediaFolder / asName;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(clip(clipName), target, std::filesystem::copy_options::overwrite_existing);
}

// What a calculator is built with.
struct Settings
{
    int codePath = TVL1Calculator::cpuPath;
    bool unorm = false;
    bool lds = false;
    bool median = true;
    bool earlyExit = false;
};

// The first context serves the data folder's run while the calculator reads its files.
inline std::unique_ptr<TVL1Calculator> makeCalculator(const cvx::cl::ContextList& contexts,
                                                      plugintest::DataFolder& data, const std::string& video,
                                                      const Settings& s)
{
    contexts.front()->run = &data.run();
    return std::make_unique<TVL1Calculator>(0, contexts, video, 4, 1.0f, s.median, s.lds, s.earlyExit,
                                            s.codePath, s.unorm, false);
}

// Level-0 flow as the device keeps it, the u1 plane followed by the u2 plane: the current flow
// buffer, or the host solver's planes.
inline std::vector<float> levelZeroFlow(TVL1Calculator& calc)
{
    const size_t n = static_cast<size_t>(calc.width) * calc.height;
    std::vector<float> flow(2 * n);
    if (calc.codePath == TVL1Calculator::cpuPath)
    {
        std::copy(calc.cpu.u1[0].begin(), calc.cpu.u1[0].end(), flow.begin());
        std::copy(calc.cpu.u2[0].begin(), calc.cpu.u2[0].end(),
                  flow.begin() + static_cast<std::ptrdiff_t>(n));
    }
    else
        CVX_CL_CHECK(calc.queue->readBuffer(*calc.flowBuffers[0], flow.data()));
    return flow;
}

// Uploads frame 2 and solves the pair (1, 2) on the calculator's own path.
inline void solveFirstPair(TVL1Calculator& calc)
{
    switch (calc.codePath)
    {
    case TVL1Calculator::bufferPath:
        calc.uploadFrameBuffer(2);
        calc.computeBuffer();
        break;
    case TVL1Calculator::imagePath:
        calc.uploadFrameImage(2);
        calc.computeImage();
        break;
    default:
        calc.uploadFrameCpu(2);
        calc.computeCpu();
    }
}

inline double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

inline double meanAbsoluteDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(static_cast<double>(a[i]) - b[i]);
    return sum / static_cast<double>(a.size());
}

} // namespace flowtest
