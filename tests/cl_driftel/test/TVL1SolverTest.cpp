// The solves of the three code paths: the host solver against the true motion of generated clips,
// the OpenCL paths against the host solver.
#include "cvx/cl/Kernel.h"
#include "tests/cl_driftel/test/FlowTestSupport.h"

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace
{

using flowtest::Settings;

// Converts the DEGREES macro to radians for the rotation test.
constexpr double pi = 3.14159265358979;
// Flow near the frame edge is not compared with the truth: content enters and leaves there.
constexpr int margin = 12;

// The data folder and the OpenCL contexts are made once and shared by the tests of the suite. Each
// test builds its own calculators on them through make, so flow, buffers and frame position are
// not carried from one test to the next.
class TVL1SolverTest : public ::testing::Test
{
protected:
    // The raw static pointers own what they point to: release() hands the context list over, and
    // TearDownTestSuite deletes it. The null check has to precede the loop, which dereferences the
    // list; ASSERT_NE leaves the function on failure.
    static void SetUpTestSuite()
    {
        data = new plugintest::DataFolder(flowtest::kernelFiles);
        flowtest::placeClip(*data, "translate.ogg", "translate.ogg");
        flowtest::placeClip(*data, "rotate.ogg", "rotate.ogg");
        contexts = cvx::cl::createContexts(0, true, false, false).release();
        ASSERT_NE(contexts, nullptr);
        for (auto& context : *contexts)
            context->create();
    }
    // The treat-as-GPU switch is cleared here as well as in the timing test, because an exception
    // thrown there would skip that test's own reset.
    static void TearDownTestSuite()
    {
        delete contexts;
        delete data;
        cvx::cl::setTreatCpuAsNonCpu(false);
    }

    static std::unique_ptr<TVL1Calculator> make(const std::string& video, const Settings& settings)
    {
        return flowtest::makeCalculator(*contexts, *data, video, settings);
    }

    // The host solver's level-0 flow for the first pair, once per clip and setting.
    static const std::vector<float>& hostFlow(const std::string& video, bool median, bool earlyExit)
    {
        // An empty vector marks a combination not solved yet, so a solve that throws leaves an
        // entry which the next call tries again. References into a std::map survive later
        // insertions, so the returned flow stays valid while other combinations are added.
        static std::map<std::tuple<std::string, bool, bool>, std::vector<float>> solved;
        auto& flow = solved[{video, median, earlyExit}];
        if (flow.empty())
        {
            // Settings other than the median and early exit keep their defaults, which are the
            // ones the host tests use.
            Settings host;
            host.median = median;
            host.earlyExit = earlyExit;
            auto calc = make(video, host);
            flowtest::solveFirstPair(*calc);
            flow = flowtest::levelZeroFlow(*calc);
        }
        return flow;
    }

    static plugintest::DataFolder* data;
    static cvx::cl::ContextList* contexts;
};

plugintest::DataFolder* TVL1SolverTest::data = nullptr;
cvx::cl::ContextList* TVL1SolverTest::contexts = nullptr;

TEST_F(TVL1SolverTest, HostSolverFindsTheShiftOfTheTranslationClip)
{
    auto calc = make("translate.ogg", Settings());
    ASSERT_EQ(calc->width, 128);
    ASSERT_EQ(calc->height, 96);
    flowtest::solveFirstPair(*calc);
    // The median over the inner frame tolerates pixels where the solver goes astray, such as flat
    // areas; a mean would be pulled by them. With a margin of 12, x runs from 12 to 115 and y from
    // 12 to 83, giving 104 * 72 = 7488 samples per component.
    std::vector<double> u, v;
    for (int y = margin; y < calc->height - margin; ++y)
        for (int x = margin; x < calc->width - margin; ++x)
        {
            u.push_back(calc->cpu.u1[0][y * calc->width + x]);
            v.push_back(calc->cpu.u2[0][y * calc->width + x]);
        }
    // The bounds are in pixels: each component may miss the clip's shift by a quarter of a pixel.
    EXPECT_NEAR(flowtest::median(u), SHIFT_X, 0.25);
    EXPECT_NEAR(flowtest::median(v), SHIFT_Y, 0.25);
}

TEST_F(TVL1SolverTest, HostSolverFollowsTheTurnOfTheRotationClip)
{
    auto calc = make("rotate.ogg", Settings());
    flowtest::solveFirstPair(*calc);
    const double angle = DEGREES * pi / 180.0;
    std::vector<double> errors;
    for (int y = margin; y < calc->height - margin; ++y)
        for (int x = margin; x < calc->width - margin; ++x)
        {
            // The true flow of a pixel is its offset from the centre after the turn, minus the
            // offset before it. For a turn of 1 degree and the offset (10, 0) that is (10 * cos -
            // 10, 10 * sin), about (-0.002, 0.175), so the flow grows with the distance from the
            // centre.
            const double dx = x - CENTRE_X;
            const double dy = y - CENTRE_Y;
            const double trueU = std::cos(angle) * dx - std::sin(angle) * dy - dx;
            const double trueV = std::sin(angle) * dx + std::cos(angle) * dy - dy;
            const int i = y * calc->width + x;
            // The error is the length of the difference vector, so a wrong direction counts as
            // much as a wrong speed.
            errors.push_back(std::hypot(calc->cpu.u1[0][i] - trueU, calc->cpu.u2[0][i] - trueV));
        }
    EXPECT_LT(flowtest::median(errors), 0.5);
}

// Every OpenCL variant solves the rotation pair as the host does. 8-bit images quantise the
// intensity, gradients and dual field the kernels exchange, so they get a bound of their own.
TEST_F(TVL1SolverTest, OpenClPathsAgreeWithTheHostSolver)
{
    // The five initialisers of settings are, in order, the code path, 8-bit images, local-memory
    // iteration, median and early exit. A new field placed among them would shift the meaning of
    // the rows below.
    struct Case
    {
        const char* name;
        Settings settings;
        double bound;
    };
    const double floatBound = 0.05;
    const double unormBound = 0.15;
    const Case cases[] = {
        {"buffer", {TVL1Calculator::bufferPath, false, false, true, false}, floatBound},
        {"buffer, local-memory iteration",
         {TVL1Calculator::bufferPath, false, true, true, false},
         floatBound},
        {"buffer, no median", {TVL1Calculator::bufferPath, false, false, false, false}, floatBound},
        {"buffer, early exit", {TVL1Calculator::bufferPath, false, false, true, true}, floatBound},
        {"float image", {TVL1Calculator::imagePath, false, false, true, false}, floatBound},
        {"float image, local-memory iteration",
         {TVL1Calculator::imagePath, false, true, true, false},
         floatBound},
        {"float image, no median, early exit",
         {TVL1Calculator::imagePath, false, true, false, true},
         floatBound},
        {"8-bit image", {TVL1Calculator::imagePath, true, false, true, false}, unormBound},
        {"8-bit image, local-memory iteration",
         {TVL1Calculator::imagePath, true, true, true, false},
         unormBound},
    };
    for (const Case& c : cases)
    {
        // Names the failing row in the test output, since the expectation is the same line for all
        // nine.
        SCOPED_TRACE(c.name);
        auto calc = make("rotate.ogg", c.settings);
        flowtest::solveFirstPair(*calc);
        const std::vector<float> device = flowtest::levelZeroFlow(*calc);
        // The reference is solved with the same median and early-exit choice, so the difference
        // measures the code path and not the setting. The nine rows use four such combinations,
        // hence four host solves.
        const std::vector<float>& host = hostFlow("rotate.ogg", c.settings.median, c.settings.earlyExit);
        // The bound applies to the mean over both components, so single pixels may differ by more.
        EXPECT_LE(flowtest::meanAbsoluteDifference(device, host), c.bound);
    }
}

// The device's colours of its own flow are the host's colours of that flow.
TEST_F(TVL1SolverTest, DeviceColourCodingMatchesTheHost)
{
    for (int path : {TVL1Calculator::bufferPath, TVL1Calculator::imagePath})
    {
        SCOPED_TRACE(path);
        Settings settings;
        settings.codePath = path;
        auto calc = make("rotate.ogg", settings);
        flowtest::solveFirstPair(*calc);
        // Large flows too, so the clamping to the colour square is covered.
        std::vector<float> flow = flowtest::levelZeroFlow(*calc);
        for (size_t i = 0; i < flow.size(); i += 7)
            flow[i] *= 40.0f;
        // The altered flow goes back to the device before the kernel runs, so both sides colour
        // the same numbers. The scaling loop walks through both halves of the array, so horizontal
        // and vertical components are both enlarged.
        CVX_CL_CHECK(calc->queue->writeBuffer(*calc->flowBuffers[0], flow.data()));
        // The arguments are positional: flow, destination, maximum flow, width, height. The two
        // kernels differ in the destination, a buffer or an image, and the read-back below must
        // match that choice.
        cvx::cl::KernelArgs ordered(*calc->kernels.colorCode);
        ordered.arg(calc->flowBuffers[0].get());
        if (path == TVL1Calculator::bufferPath)
            ordered.arg(calc->colourBuffer.get());
        else
            ordered.arg(calc->colourImage.get());
        ordered.arg(TVL1Calculator::maxFlow).arg(calc->width).arg(calc->height);
        CVX_CL_CHECK(ordered.error());
        cvx::cl::checkError(calc->queue->enqueueNDRange(*calc->kernels.colorCode,
                                                        cvx::cl::NDRange(calc->width, calc->height)),
                            __FILE__, __LINE__);
        if (path == TVL1Calculator::bufferPath)
            calc->readFlowBuffer();
        else
            calc->readFlowImage();
        // This has to be a copy: colourCodeCpu writes its result into the same flowColours and
        // would overwrite the device's colours before they are compared.
        const std::vector<float> device = calc->flowColours;

        const size_t n = flow.size() / 2;
        // The flow array holds the horizontal component of every pixel first and then the vertical
        // one, so each half fills one host array.
        std::copy(flow.begin(), flow.begin() + static_cast<std::ptrdiff_t>(n), calc->cpu.u1[0].begin());
        std::copy(flow.begin() + static_cast<std::ptrdiff_t>(n), flow.end(), calc->cpu.u2[0].begin());
        calc->colourCodeCpu();
        float worst = 0.0f;
        for (size_t i = 0; i < device.size(); ++i)
            worst = std::max(worst, std::fabs(device[i] - calc->flowColours[i]));
        // The tolerance is one step on the 0 to 255 scale, for the largest difference in any
        // channel of any pixel.
        EXPECT_LE(worst, 1.0f);
    }
}

TEST_F(TVL1SolverTest, HostColourCodingOfKnownFlows)
{
    // The flow and the colour expected for it. For (60, 0) the blue of 170 is (255 + 255 + 0) / 3:
    // the centre and the (30, -30) corner each bring 255 and the third point none.
    struct Case
    {
        float u1, u2;
        float r, g, b;
    };
    // At rest white; (60, 0) clamps to (1, 0), equally near two corners and the centre.
    const Case cases[] = {
        {0.0f, 0.0f, 255.0f, 255.0f, 255.0f},  {60.0f, 0.0f, 255.0f, 127.5f, 170.0f},
        {30.0f, -30.0f, 255.0f, 0.0f, 255.0f}, {-30.0f, 30.0f, 0.0f, 255.0f, 0.0f},
        {-30.0f, -30.0f, 0.0f, 0.0f, 255.0f},
    };
    auto calc = make("translate.ogg", Settings());
    for (const Case& c : cases)
    {
        // The whole frame gets one flow, so the first pixel, checked below, stands for the rest.
        std::fill(calc->cpu.u1[0].begin(), calc->cpu.u1[0].end(), c.u1);
        std::fill(calc->cpu.u2[0].begin(), calc->cpu.u2[0].end(), c.u2);
        calc->colourCodeCpu();
        EXPECT_NEAR(calc->flowColours[0], c.r, 0.01) << c.u1 << ", " << c.u2;
        EXPECT_NEAR(calc->flowColours[1], c.g, 0.01) << c.u1 << ", " << c.u2;
        EXPECT_NEAR(calc->flowColours[2], c.b, 0.01) << c.u1 << ", " << c.u2;
        EXPECT_EQ(calc->flowColours[3], 255.0f);
    }
}

// Level 2 of a 128 x 96 frame is 32 x 24: its padded launches cover 32 x 32 work-items. The
// items outside the level must leave every full-size buffer untouched past the level's pixels,
// and the level's flow must be the host solver's.
TEST_F(TVL1SolverTest, PaddedLaunchesWriteOnlyInsideTheLevel)
{
    const int level = 2;
    // The value is a whole number that float holds exactly, so an untouched element compares equal
    // after the round trip through the device.
    const float sentinel = -12345.0f;
    for (bool lds : {false, true})
    {
        SCOPED_TRACE(lds ? "local-memory iteration" : "separate iterations");
        Settings settings;
        settings.codePath = TVL1Calculator::bufferPath;
        settings.lds = lds;
        auto calc = make("rotate.ogg", settings);
        const int w = calc->levelWidths[level];
        const int h = calc->levelHeights[level];
        // Guards the premise of the test: 24 % 16 is 8, so the launch is padded to 32 rows. With a
        // height that is a multiple of 16 there would be no outside items, and the test would pass
        // without checking anything.
        ASSERT_NE(h % 16, 0);
        calc->uploadFrameBuffer(2);
        calc->buildPyramidBuffer(*calc->frameBuffer[TVL1Calculator::current],
                                 calc->pyramidBuffers[TVL1Calculator::current]);

        // These buffers are sized for the full frame and reused by the smaller levels, which fill
        // just the front of them.
        std::vector<cvx::cl::Buffer*> fullSize = {calc->gradientBuffer.get(), calc->warpedBuffer.get(),
                                                  calc->rhoBuffer.get(), calc->dualBuffer[0].get(),
                                                  calc->dualBuffer[1].get()};
        for (cvx::cl::Buffer* buffer : fullSize)
        {
            std::vector<float> fill(buffer->size() / sizeof(float), sentinel);
            CVX_CL_CHECK(calc->queue->writeBuffer(*buffer, fill.data()));
        }
        // Two components for each of the level's pixels. Starting both solvers from zero flow
        // makes the level independent of coarser ones.
        std::vector<float> zero(static_cast<size_t>(w) * h * 2, 0.0f);
        cvx::cl::checkError(calc->queue->writeBuffer(*calc->flowBuffers[level], zero.data()), __FILE__,
                            __LINE__);
        calc->solveLevelBuffer(level);
        CVX_CL_CHECK(calc->queue->finish());

        for (cvx::cl::Buffer* buffer : fullSize)
        {
            std::vector<float> values(buffer->size() / sizeof(float));
            CVX_CL_CHECK(calc->queue->readBuffer(*buffer, values.data()));
            // The number of floats per pixel differs between the buffers and is derived from the
            // full-frame size. The level then owns the first 32 * 24 = 768 pixels' worth; a write
            // by an item in row 24 would land at pixel 24 * 32 = 768 or later, on a sentinel.
            const size_t perPixel =
                buffer->size() / sizeof(float) / (static_cast<size_t>(calc->width) * calc->height);
            const size_t used = static_cast<size_t>(w) * h * perPixel;
            size_t stray = 0;
            for (size_t i = used; i < values.size(); ++i)
                stray += values[i] != sentinel;
            EXPECT_EQ(stray, 0u);
        }
        std::vector<float> device(static_cast<size_t>(w) * h * 2);
        cvx::cl::checkError(calc->queue->readBuffer(*calc->flowBuffers[level], device.data()), __FILE__,
                            __LINE__);

        // The host solves the same level from zero flow.
        auto host = make("rotate.ogg", Settings());
        // The same frame number and the same slot as on the device above, so the two solvers see
        // the same input.
        host->uploadFrameCpu(2);
        host->buildPyramidCpu(host->frameFloats[TVL1Calculator::current],
                              host->cpu.intensity[TVL1Calculator::current]);
        std::fill(host->cpu.u1[level].begin(), host->cpu.u1[level].end(), 0.0f);
        std::fill(host->cpu.u2[level].begin(), host->cpu.u2[level].end(), 0.0f);
        host->solveLevelCpu(level);
        // Joined as horizontal then vertical, the order in which the device's flow buffer is laid
        // out.
        std::vector<float> expected(host->cpu.u1[level]);
        expected.insert(expected.end(), host->cpu.u2[level].begin(), host->cpu.u2[level].end());
        EXPECT_LE(flowtest::meanAbsoluteDifference(device, expected), 0.05);
    }
}

// Which candidates the warm-up may time: the buffer path on a CPU, the image paths elsewhere.
TEST_F(TVL1SolverTest, TimeOneFrameTimesOnlyTheCandidatesOfTheDeviceType)
{
    struct Case
    {
        bool treatAsGpu;
        int codePath;
        bool lds;
        bool applicable;
    };
    const Case cases[] = {
        {false, TVL1Calculator::bufferPath, false, true}, {false, TVL1Calculator::imagePath, false, false},
        {false, TVL1Calculator::imagePath, true, false},  {true, TVL1Calculator::bufferPath, false, false},
        {true, TVL1Calculator::imagePath, false, true},   {true, TVL1Calculator::imagePath, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "as GPU " << c.treatAsGpu << ", path " << c.codePath << ", lds " << c.lds);
        // Set before the calculator is made, so that its construction and the timing see the same
        // device type.
        cvx::cl::setTreatCpuAsNonCpu(c.treatAsGpu);
        Settings settings;
        settings.codePath = c.codePath;
        settings.lds = c.lds;
        auto calc = make("translate.ogg", settings);
        const float ms = calc->timeOneFrame();
        if (c.applicable)
        {
            // notApplicable doubles as the upper limit: a real timing lies from 0 up to, but not
            // including, that value.
            EXPECT_LT(ms, TVL1Calculator::notApplicable);
            EXPECT_GE(ms, 0.0f);
            // It solved the pair (1, 1) twice, leaving frame 1 in the previous slot.
            EXPECT_EQ(calc->currentFrameIndex, 1);
        }
        else
            EXPECT_EQ(ms, TVL1Calculator::notApplicable);
    }
    cvx::cl::setTreatCpuAsNonCpu(false);
}

} // namespace
