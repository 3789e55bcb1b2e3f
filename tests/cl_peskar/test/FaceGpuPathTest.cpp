// The detector's paths for devices that are not CPUs, run on PoCL with the device taken for one:
// tiled transposes, fixed local sizes, the work-group-per-window kernels and the tuning among them.
#include "cvx/cl/Kernel.h"
#include "tests/cl_peskar/FaceDetectionApp.h"
#include "tests/cl_peskar/test/DetectorTestSupport.h"
#include "zu/testing/LogCapture.h"

#include <cstdlib>

namespace
{

using namespace facetest;

class FaceGpuPathTest : public DetectorFixture
{
protected:
    static void SetUpTestSuite() { buildDetectors(true); }
    static void TearDownTestSuite() { releaseDetectors(); }

    // The run's 24 sizes at a third of the density: every size, fewer places.
    static int sparseWindows(FaceDetector& d)
    {
        std::vector<int> sizes;
        std::vector<int> steps;
        FaceDetectionApp::runWindows(sizes, steps);
        for (int& step : steps)
            step *= 3;
        return d.setWindows(sizes, steps);
    }

    static std::vector<int> results(FaceDetector& d)
    {
        std::vector<int> r(d.windows.size());
        CVX_CL_CHECK(d.queue->readBuffer(*d.resultBuffer, r.data()));
        return r;
    }
};

TEST_F(FaceGpuPathTest, TiledTransposesMatchThePlainOne)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    ASSERT_FALSE(d.isCpu);
    d.setVideo(videoName, still->pixels.data());
    d.setWindows({40}, {3});
    d.decodeFrame(4.0f);
    d.detect();
    // The integral sums of the frame make a source plane with every word different.
    const std::vector<std::uint32_t> source = readPlane<std::uint32_t>(d, d.integralSum);
    struct Case
    {
        cvx::cl::Kernel* kernel;
        cvx::cl::NDRange local;
    };
    const Case cases[] = {{d.transposeLocal16x16Kernel, cvx::cl::NDRange(16, 16)},
                          {d.transposeLocal8x8Kernel, cvx::cl::NDRange(8, 8)}};
    // Both ways: the frame's shape and its transpose.
    for (const Case& c : cases)
        for (const auto& [w, h] : {std::pair<int, int>(1280, 720), std::pair<int, int>(720, 1280)})
        {
            SCOPED_TRACE(c.kernel->name() + " " + std::to_string(w) + "x" + std::to_string(h));
            cvx::cl::KernelArgs args(*c.kernel);
            args.arg(w).arg(h).arg(d.integralSum.get()).arg(d.columnSum.get());
            CVX_CL_CHECK(args.error());
            CVX_CL_CHECK(d.queue->enqueueNDRange(*c.kernel, cvx::cl::NDRange(size_t(w), size_t(h)), c.local));
            const std::vector<std::uint32_t> transposed = readPlane<std::uint32_t>(d, d.columnSum);
            size_t wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += transposed[size_t(x) * size_t(h) + size_t(y)] !=
                             source[size_t(y) * size_t(w) + size_t(x)];
            EXPECT_EQ(wrong, 0u);
        }
}

TEST_F(FaceGpuPathTest, IntegralBuffersThroughTiledTransposesEqualTheHost)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    ASSERT_GE(d.transposeLocal16x16Kernel->maxWorkGroupSize(), 256u)
        << "the 16x16 transpose is the one chosen";
    d.setVideo(videoName, still->pixels.data());
    d.setWindows({40}, {3});
    d.decodeFrame(17.0f);
    EXPECT_EQ(d.detect(), CL_SUCCESS);
    std::vector<std::uint32_t> sum, squares;
    hostIntegrals(readFrame(d), 1280, 720, sum, squares);
    EXPECT_TRUE(readPlane<std::uint32_t>(d, d.integralSum) == sum);
    EXPECT_TRUE(readPlane<std::uint32_t>(d, d.integralSquares) == squares);
}

// Fixed local sizes add in the same order as the driver's choice, so they agree on every window;
// the work-group kernels add a stage's leaves in another order, so only windows whose stage sum
// lies within rounding of its threshold may differ.
TEST_F(FaceGpuPathTest, EveryLaunchAgreesWithTheCpuLaunch)
{
    struct Launch
    {
        const char* name;
        int local;
        bool lws32;
        bool lws64;
    };
    const Launch launches[] = {{"local 32", 32, false, false},   {"local 64", 64, false, false},
                               {"local 128", 128, false, false}, {"local 256", 256, false, false},
                               {"LWS32", 32, true, false},       {"LWS64", 64, false, true}};
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        d.setVideo(videoName, still->pixels.data());
        const int count = sparseWindows(d);
        d.decodeFrame(0.0f);
        d.currentKernel = d.naiveKernel;
        d.localSize = cvx::cl::NDRange();
        d.useLws32 = d.useLws64 = false;
        d.detect();
        const std::vector<int> reference = results(d);
        const auto positives =
            std::count_if(reference.begin(), reference.end(), [](int r) { return r != 0; });
        EXPECT_GT(positives, 3) << "frame 0 shows three faces";

        for (const Launch& l : launches)
        {
            SCOPED_TRACE(std::string(l.name) + " mode " + std::to_string(mode));
            d.useLws32 = l.lws32;
            d.useLws64 = l.lws64;
            d.currentKernel = l.lws32 ? d.lws32Kernel : l.lws64 ? d.lws64Kernel : d.naiveKernel;
            d.localSize = cvx::cl::NDRange(size_t(l.local));
            // A stale answer must not pass for a new one.
            std::vector<int> garbage(size_t(count), 7);
            CVX_CL_CHECK(d.queue->writeBuffer(*d.resultBuffer, garbage.data()));
            EXPECT_EQ(d.detect(), CL_SUCCESS);
            const std::vector<int> r = results(d);
            std::vector<size_t> differing;
            for (size_t i = 0; i < r.size(); ++i)
                if ((r[i] != 0) != (reference[i] != 0) || (r[i] != 0 && r[i] != 1))
                    differing.push_back(i);
            if (!l.lws32 && !l.lws64)
            {
                EXPECT_TRUE(differing.empty()) << differing.size() << " windows differ";
                continue;
            }
            if (differing.empty())
                continue;
            // The planes of this frame on the host decide which windows were close calls.
            size_t unexplained = 0;
            if (mode == FaceDetector::bufferMode)
            {
                const auto sum = readPlane<std::uint32_t>(d, d.integralSum);
                const auto squares = readPlane<std::uint32_t>(d, d.integralSquares);
                const HostCascade<std::uint32_t> host(d.cascade, sum, squares, d.width);
                for (size_t i : differing)
                    unexplained += !host.nearAThreshold(d.windows[i], 1e-5f);
            }
            else
            {
                const auto sum = readPlane<float>(d, d.integralSum);
                const auto squares = readPlane<float>(d, d.integralSquares);
                const HostCascade<float> host(d.cascade, sum, squares, d.width);
                for (size_t i : differing)
                    unexplained += !host.nearAThreshold(d.windows[i], 1e-5f);
            }
            EXPECT_EQ(unexplained, 0u) << "of " << differing.size() << " differing windows";
        }
        d.currentKernel = d.naiveKernel;
        d.localSize = cvx::cl::NDRange();
        d.useLws32 = d.useLws64 = false;
    }
}

// Every candidate is timed and logged in order; the fastest stays, ties going to the
// one-work-item kernel and the earlier local size.
TEST_F(FaceGpuPathTest, TuneTimesEveryCandidateAndKeepsTheFastest)
{
    FaceDetector& d = detector(FaceDetector::bufferMode);
    d.setVideo(videoName, still->pixels.data());
    d.setWindows({40}, {24});
    d.decodeFrame(0.0f);
    ASSERT_GE(d.naiveKernel->maxWorkGroupSize(), 256u);
    LogCapture log;
    const std::uint32_t chosenUs = d.tune();

    struct Candidate
    {
        std::string name;
        int local;
    };
    const std::vector<Candidate> candidates = {{"violaJones_NAIVE", 0},   {"violaJones_NAIVE", 32},
                                               {"violaJones_NAIVE", 64},  {"violaJones_NAIVE", 128},
                                               {"violaJones_NAIVE", 256}, {"violaJones_LWS32", 32},
                                               {"violaJones_LWS64", 64}};
    std::vector<std::string> lines;
    for (const std::string& line : log.lines)
        if (line.find("tune ") != std::string::npos || line.find(" ms") != std::string::npos ||
            line.find("best kernel") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), candidates.size() * 2 + 1) << ::testing::PrintToString(lines);
    std::vector<double> ms;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        EXPECT_EQ(lines[i * 2],
                  "[INFO ]: tune " + candidates[i].name + " - " + std::to_string(candidates[i].local));
        ASSERT_EQ(lines[i * 2 + 1].rfind("[INFO ]: \t", 0), 0u) << lines[i * 2 + 1];
        ms.push_back(std::strtod(lines[i * 2 + 1].c_str() + 10, nullptr));
    }
    // The first of the fastest among the local sizes, unless a group kernel is strictly faster.
    size_t best = 0;
    for (size_t i = 1; i < 5; ++i)
        if (ms[i] < ms[best])
            best = i;
    if (ms[5] < ms[6] && ms[5] < ms[best])
        best = 5;
    else if (ms[6] < ms[5] && ms[6] < ms[best])
        best = 6;
    const Candidate& chosen = candidates[best];
    EXPECT_EQ(lines.back(), "[INFO ]: best kernel " + chosen.name + " - " + std::to_string(chosen.local));
    EXPECT_NEAR(chosenUs / 1000.0, ms[best], 0.01 + ms[best] * 1e-5);
    EXPECT_EQ(d.currentKernel->name(), chosen.name);
    EXPECT_EQ(d.useLws32, best == 5);
    EXPECT_EQ(d.useLws64, best == 6);
    EXPECT_EQ(d.localSize.sizes[0], size_t(chosen.local));
    EXPECT_EQ(d.localSize.dimensions, chosen.local ? 1 : 0);

    // The chosen launch serves a window list of another length.
    d.setWindows({60}, {6});
    EXPECT_EQ(d.detect(), CL_SUCCESS);
}

} // namespace
