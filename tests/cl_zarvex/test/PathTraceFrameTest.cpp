// The frame renderer on PoCL over the small data folder the build writes (test-data/zarvex): the
// transpose it chooses, the kernels one frame enqueues in order, the seeds of its random states,
// and the image a frame makes.
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Kernel.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "tests/cl_zarvex/CmwcGenerator.h"
#include "tests/cl_zarvex/RaytraceQXECalculatorPathTrace.h"
#include "tests/cl_zarvex/RaytraceRecords.h"
#include "tests/cl_zarvex/test/CalculatorFixture.h"
#include "zu/testing/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace
{

// The settings a case changes; the rest are the test's own.
struct FrameSettings
{
    // Stack levels above this one are folded down at the end of each sample. The value 1 keeps the
    // indirect light in a layer of its own, and 0 merges it into level 0.
    int lowestKeptLevel = 1;
    int bounces = 2;
    int samples = 1;
    int toneMapping = 1;
    // The benchmark's breakdown run: a profiling queue.
    bool profiling = false;
};

// The fixture's scene and pose, shared by the cases.
struct FrameWorld
{
    // Loaded on first use and kept until the program ends. Calculators hold a pointer to the
    // scene, so it has to outlive them.
    static FrameWorld& instance()
    {
        static FrameWorld world;
        return world;
    }

    // Must stay declared before pose, whose initialiser reads it; members are initialised in the
    // order of their declaration.
    RaytraceSceneData scene = calctest::readLayout(calctest::fixtureFolder());
    calctest::Pose pose{
        scene, calctest::readRecords<QXE::Vector4D>(calctest::fixtureFolder() + "/dynamicVerts.dat")};
};

// A calculator over the fixture, ready for renderFrame.
std::unique_ptr<RaytraceQXECalculatorPathTrace> newCalculator(int width, int height,
                                                              const FrameSettings& settings = FrameSettings())
{
    FrameWorld& world = FrameWorld::instance();
    auto calculator = std::make_unique<RaytraceQXECalculatorPathTrace>();
    // Set ahead of buildKernels, so that the choice is already in place when the device side is
    // set up.
    calculator->profiling = settings.profiling;
    calculator->buildKernels(0, calctest::Device::instance().serving(calctest::kernelRun()), false);
    calculator->sceneData = &world.scene;
    calculator->setSkinningTables(world.pose.skinWeights, world.pose.skinJoints);
    // The defaults are copied whole and then four integers are replaced, so the overrides have to
    // come after the copy of intParams.
    RaytraceSettings defaults;
    calculator->floatParams = defaults.floatParams;
    calculator->lightParams = defaults.lightParams;
    calculator->intParams = defaults.intParams;
    calculator->intParams[RaytraceSettings::lowestStackLevel] = settings.lowestKeptLevel;
    calculator->intParams[RaytraceSettings::bounceCount] = settings.bounces;
    calculator->intParams[RaytraceSettings::sampleCount] = settings.samples;
    calculator->intParams[RaytraceSettings::toneMapping] = settings.toneMapping;
    // Called for its effect on the shared device, as the result is dropped: the kernel build was
    // served from kernelRun, and the scene load that follows needs fixtureRun.
    calctest::Device::instance().serving(calctest::fixtureRun());
    calculator->loadSceneData();
    // The size has to be known before createBuffers, because buffers such as the random states are
    // sized by the pixel count.
    calculator->width = width;
    calculator->height = height;
    calculator->createBuffers();
    calculator->setCamera(world.pose.camera);
    calculator->uploadTransforms(world.pose.jointMatrices, world.pose.rigidTransforms);
    return calculator;
}

// The test switch on for the build only, so the local transposes are chosen.
std::unique_ptr<RaytraceQXECalculatorPathTrace> newGpuPathCalculator(int width, int height)
{
    // The switch is global and not tied to one calculator. Left on, it would make later plain
    // calculators choose the local transpose too.
    cvx::cl::setTreatCpuAsNonCpu(true);
    try
    {
        auto calculator = newCalculator(width, height);
        cvx::cl::setTreatCpuAsNonCpu(false);
        return calculator;
    }
    catch (...)
    {
        // An exception from the build must not leave the switch on for the tests that follow, so
        // it is reset before the exception travels on.
        cvx::cl::setTreatCpuAsNonCpu(false);
        throw;
    }
}

// Undoes newCalculator: the scene data and buffers go first, and the kernels, which were built
// before them, go last.
void release(RaytraceQXECalculatorPathTrace& calculator)
{
    calculator.releaseSceneData();
    calculator.releaseBuffers();
    calculator.releaseKernels();
}

// Reads through the calculator's own queue. T has to match the layout of the buffer's elements,
// since the caller alone decides how the bytes are read.
template <class T>
std::vector<T> download(RaytraceQXECalculatorPathTrace& calculator, const cvx::cl::Buffer& buffer)
{
    return calctest::download<T>(*calculator.queue, buffer);
}

TEST(PathTraceTransposeTest, ACpuTakesTheGlobalTransposeAndOtherDevicesTheLocal16x16)
{
    {
        // The capture has to exist before the calculator is made, because the transpose is chosen
        // and logged during the build.
        LogCapture log;
        auto calculator = newCalculator(32, 16);
        EXPECT_EQ(calculator->transposeKernel, calculator->guidedFilterTransposeGlobal);
        // Zero dimensions mean that no work-group size is set for the transpose.
        EXPECT_EQ(calculator->transposeLocalSize.dimensions, 0);
        EXPECT_TRUE(log.containsPart("Transpose kernel is: transpose global"));
        release(*calculator);
    }
    {
        LogCapture log;
        auto calculator = newGpuPathCalculator(32, 16);
        EXPECT_EQ(calculator->transposeKernel, calculator->guidedFilterTransposeLocal16x16);
        EXPECT_EQ(calculator->transposeLocalSize.dimensions, 3);
        EXPECT_EQ(calculator->transposeLocalSize.sizes[0], 16u);
        EXPECT_EQ(calculator->transposeLocalSize.sizes[1], 16u);
        EXPECT_TRUE(log.containsPart("Transpose kernel is: transpose local 16x16"));
        release(*calculator);
    }
}

// The frame's kernels after the base's update, as the frame's steps list them.
std::vector<std::string> expectedFrame(const FrameSettings& settings)
{
    // One trace is always these three launches: the clear, then the KD-tree, then the BVH.
    const std::vector<std::string> trace = {"clearBuffers", "intersectScene_KDTreeEX", "intersectScene_BVH"};
    std::vector<std::string> names = {"generateSkyMap", "conditionalDensity", "marginalDensity",
                                      "clearAccumColorsIterative", "clearAccumColors"};
    auto add = [&](const std::vector<std::string>& more)
    { names.insert(names.end(), more.begin(), more.end()); };
    for (int s = 0; s < settings.samples; ++s)
    {
        add({"generateRandomNumber", "generatePrimaryRays"});
        for (int b = 0; b < settings.bounces; ++b)
        {
            add(trace);
            // The first bounce stores its hits through a kernel of its own; later bounces share
            // the general one.
            add({b == 0 ? "generateHitDataPrim" : "generateHitData", "clearSkyColor", "generateRandomNumber",
                 "generateSkyRay"});
            // The shadow trace sits between the first bounce's sky-ray generation and its sky
            // trace, which makes that bounce 18 kernels long against 14 for the others.
            if (b == 0)
            {
                add(trace);
                add({"generateHitDataShadow"});
            }
            add(trace);
            add({"computeSkyColor", "generateRandomNumber", "generateCosRay", "writeStack"});
        }
        // Any setting other than 1 counts as 0 here.
        const int lowestKept = settings.lowestKeptLevel == 1 ? 1 : 0;
        // Folds run from the deepest level down, so each one passes on what was folded into it
        // before. Three bounces with level 1 kept fold only level 2; two bounces with level 0 kept
        // fold only level 1.
        for (int k = settings.bounces - 1; k >= lowestKept + 1; --k)
            add({"upStack"});
        add({"accumColors"});
    }
    // The global transpose is expected because newCalculator builds with the CPU switch off, and
    // the order tests run on a CPU device.
    const std::vector<std::string> table = {"guidedFilterSAT", "guidedFilterTransposeGlobal",
                                            "guidedFilterSAT", "guidedFilterTransposeGlobal"};
    // Each pass is 11 kernels, two tables of four and three single steps, so the filter adds 22
    // whatever the settings.
    for (int pass = 0; pass < 2; ++pass)
    {
        add({"guidedCreateInputData"});
        add(table);
        add({"guidedFilter"});
        add(table);
        add({"guidedFilterComp"});
    }
    add({"composite"});
    if (settings.toneMapping == 1)
        add({"toneMapping"});
    add({"convertToUChar"});
    return names;
}

// The names one renderFrame enqueued from the sky map on, read from the queue's launch records.
std::vector<std::string> enqueuedFrame(RaytraceQXECalculatorPathTrace& calculator)
{
    // Launch records are taken only while the queue profiles, so this is switched on just for the
    // frame and off again after it.
    calculator.queue->profiling = true;
    calculator.renderFrame();
    std::vector<std::string> names;
    for (const cvx::cl::ProfiledEvent& event : calculator.queue->events())
        names.push_back(event.name);
    calculator.queue->finish();
    calculator.queue->profiling = false;
    // Drops the launches of the base's update. If the sky map was never enqueued, the result is
    // empty and the comparison with the expected frame fails.
    const auto sky = std::find(names.begin(), names.end(), "generateSkyMap");
    return std::vector<std::string>(sky, names.end());
}

struct OrderCase
{
    const char* name;
    FrameSettings settings;
    // Written by hand rather than taken from expectedFrame, so a slip in that function's loops
    // cannot hide an equal slip in the frame.
    size_t kernelCount;
    int upStacks;
};

// Names the case in the test's listing.
void PrintTo(const OrderCase& order, std::ostream* out)
{
    *out << order.name;
}

class PathTraceOrderTest : public ::testing::TestWithParam<OrderCase>
{
};

// Compares the whole sequence first, then the totals and a few single kernels, which give a
// shorter message when the order is wrong.
TEST_P(PathTraceOrderTest, OneFrameEnqueuesTheStepsInOrder)
{
    const OrderCase& order = GetParam();
    auto calculator = newCalculator(32, 16, order.settings);
    const std::vector<std::string> names = enqueuedFrame(*calculator);
    EXPECT_EQ(names, expectedFrame(order.settings));
    EXPECT_EQ(names.size(), order.kernelCount);
    EXPECT_EQ(std::count(names.begin(), names.end(), "upStack"), order.upStacks);
    // Only the first bounce keeps primary hits and casts the shadow trace.
    EXPECT_EQ(std::count(names.begin(), names.end(), "generateHitDataPrim"), order.settings.samples);
    EXPECT_EQ(std::count(names.begin(), names.end(), "generateHitDataShadow"), order.settings.samples);
    release(*calculator);
}

// The arguments are four plain integers, so their order matters: kept level, bounces, samples,
// tone mapping. Profiling stays off.
FrameSettings with(int lowestKept, int bounces, int samples, int toneMapping)
{
    FrameSettings settings;
    settings.lowestKeptLevel = lowestKept;
    settings.bounces = bounces;
    settings.samples = samples;
    settings.toneMapping = toneMapping;
    return settings;
}

// The counts add up from the frame's parts. The first case has 5 kernels for the sky map and the
// clears, 35 for the sample, 22 for the filter and 3 to finish, which makes 65. The sample's 35
// are 2 to start, 18 and 14 for the bounces, and 1 to accumulate.
INSTANTIATE_TEST_SUITE_P(Settings, PathTraceOrderTest,
                         ::testing::Values(
                             // The test's settings: 65 kernels, no stack fold.
                             OrderCase{"TheTestsSettings", with(1, 2, 1, 1), 65, 0},
                             // A third bounce adds 14 kernels and one fold, of level 2.
                             OrderCase{"ThreeBounces", with(1, 3, 1, 1), 80, 1},
                             // One bounce still traces the shadow and never folds.
                             OrderCase{"OneBounce", with(1, 1, 1, 1), 51, 0},
                             // Keeping only level 0 folds level 1 into it.
                             OrderCase{"KeepLevelZero", with(0, 2, 1, 1), 66, 1},
                             // Two samples repeat the sample's 35 kernels.
                             OrderCase{"TwoSamples", with(1, 2, 2, 1), 100, 0},
                             OrderCase{"NoToneMapping", with(1, 2, 1, 0), 64, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathTraceStaticSceneTest, WithoutDynamicGeometryNoTraceWalksTheUnbuiltBvh)
{
    auto calculator = newCalculator(32, 16);
    // Cleared after the build and before the frame, so only the frame's own steps can react to it.
    calculator->dynamicGeometry = false;
    const std::vector<std::string> names = enqueuedFrame(*calculator);
    EXPECT_EQ(std::count(names.begin(), names.end(), "intersectScene_BVH"), 0);
    // Two bounces trace path rays and sky rays, and the first adds the shadow rays: 2 x 2 + 1 = 5
    // traces. Each loses its BVH launch, so 65 kernels become 60.
    EXPECT_EQ(std::count(names.begin(), names.end(), "intersectScene_KDTreeEX"), 5);
    EXPECT_EQ(names.size(), 60u);
    EXPECT_NO_THROW(calculator->finish());
    release(*calculator);
}

// A profiled frame: every launch of renderFrame lands in the stage it belongs to, in frame order,
// each with device time; the finish after it takes the frame.
TEST(PathTraceProfileTest, AProfiledFrameSumsEveryLaunchIntoItsStage)
{
    FrameSettings settings;
    settings.profiling = true;
    auto calculator = newCalculator(32, 16, settings);
    calculator->renderFrame();
    // Counted before finish takes the frame, to be compared with the sum over the stages below. A
    // launch that belonged to no stage would make the two differ.
    const size_t launches = calculator->queue->events().size();
    calculator->finish();
    const FrameProfile& profile = calculator->profile;
    EXPECT_EQ(profile.frames, 1);
    std::vector<std::string> stages;
    int counted = 0;
    for (const FrameProfile::Total& stage : profile.stages)
    {
        stages.push_back(stage.name);
        counted += stage.launches;
        EXPECT_GT(stage.deviceNs, 0u) << stage.name;
    }
    // A stage stands where its first launch falls, not once per launch. Shading is therefore
    // listed once, ahead of the first trace, though its kernels are spread over the bounces.
    const std::vector<std::string> expected = {"mesh update",
                                               "BVH rebuild",
                                               "sky map",
                                               "shading",
                                               "trace: path rays, bounce 0",
                                               "trace: shadow rays",
                                               "trace: sky rays, bounce 0",
                                               "trace: path rays, bounce 1",
                                               "trace: sky rays, bounce 1",
                                               "filter",
                                               "composite and tone mapping"};
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(static_cast<size_t>(counted), launches);
    // Each trace is the clear, the KD-tree and the BVH.
    for (const FrameProfile::Total& stage : profile.stages)
    {
        // rfind with position 0 can match only at the start of the name, so it works as a prefix
        // test.
        if (stage.name.rfind("trace: ", 0) == 0)
        {
            EXPECT_EQ(stage.launches, 3) << stage.name;
        }
    }
    // Launches that run one after another cannot add up to more than the time from the first to
    // the last.
    EXPECT_GE(profile.spanNs, profile.deviceNs);
    // A second finish has no frame to take.
    calculator->finish();
    EXPECT_EQ(calculator->profile.frames, 1);
    release(*calculator);
}

TEST(PathTraceRandomStatesTest, TwoCalculatorsTakeConsecutiveRunsOfTheProcessGenerator)
{
    constexpr int width = 32, height = 16;
    // Each pixel has a state of four words, so a 32 x 16 image takes 2048 words from the
    // generator.
    constexpr size_t words = size_t(width) * height * 4;
    // A separate generator object, set up before the calculators are built, because building them
    // moves the process generator on.
    CmwcGenerator replay = CmwcGenerator::processWide();
    auto first = newCalculator(width, height);
    auto second = newCalculator(width, height);
    const std::vector<uint32_t> firstStates = download<uint32_t>(*first, *first->randomStates);
    const std::vector<uint32_t> secondStates = download<uint32_t>(*second, *second->randomStates);
    // Each take advances the replay, so the two checks must stay in the order in which the
    // calculators were made.
    EXPECT_EQ(firstStates, replay.take(words));
    EXPECT_EQ(secondStates, replay.take(words));
    // Guards against a generator that returns the same run twice, which the two checks above would
    // accept.
    EXPECT_NE(firstStates, secondStates);
    release(*first);
    release(*second);
}

using rt::Float4;

// The tone-mapped image in the build folder, for a look.
void saveImage(const RaytraceQXECalculatorPathTrace& calculator, const std::string& name)
{
    cvx::Image image(calculator.width, calculator.height, cvx::Image::RGBA);
    // hostImage is filled by readImage, so that has to be called before saving.
    image.pixels = calculator.hostImage;
    const std::filesystem::path folder =
        std::filesystem::path(CORVANE_BINARY_DIR) / "test-output" / "cl_zarvex";
    std::filesystem::create_directories(folder);
    cvx::PNG::save(image, (folder / name).string(), false);
}

TEST(PathTraceImageTest, AFrameIsFiniteAndShowsTheScene)
{
    // The local transpose is used here, so both sides of the image are multiples of 16.
    auto calculator = newGpuPathCalculator(128, 64);
    calculator->accumulatedFrames = 0;
    calculator->renderFrame();
    calculator->finish();
    // The order is fixed: finish completes the frame, and only then does readImage bring its bytes
    // to hostImage.
    calculator->readImage();
    saveImage(*calculator, "frame_128x64.png");
    const std::vector<Float4> accum = download<Float4>(*calculator, *calculator->accumBuffer);
    for (const Float4& pixel : accum)
        for (float channel : pixel.v)
            ASSERT_TRUE(std::isfinite(channel));
    std::set<uint32_t> colours;
    double brightness = 0;
    const std::vector<uint8_t>& pixels = calculator->hostImage;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // Packs the three colour bytes into one number so that the set counts distinct colours.
        // The bytes 1, 2, 3 become 0x030201; alpha is left out.
        colours.insert(uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 | uint32_t(pixels[i + 2]) << 16);
        brightness += pixels[i] + pixels[i + 1] + pixels[i + 2];
        EXPECT_EQ(pixels[i + 3], 255);
    }
    EXPECT_GT(colours.size(), 100u) << "not uniform";
    // The divisor is the number of colour bytes, 128 x 64 x 3 = 24576, so this is the mean level
    // on the scale of 0 to 255.
    EXPECT_GT(brightness / (pixels.size() / 4 * 3), 20.0) << "not black";
    EXPECT_EQ(calculator->accumulatedFrames, 1);
    release(*calculator);
}

TEST(PathTraceImageTest, WithoutToneMappingTheImageIsTheClampedAccumulation)
{
    FrameSettings settings;
    settings.toneMapping = 0;
    auto calculator = newCalculator(64, 32, settings);
    calculator->renderFrame();
    calculator->finish();
    calculator->readImage();
    const std::vector<Float4> accum = download<Float4>(*calculator, *calculator->accumBuffer);
    for (size_t i = 0; i < accum.size(); ++i)
        for (int c = 0; c < 3; ++c)
        {
            // Rounds to the nearest byte once floor is applied below: 0.5 gives 127.5 + 0.5 = 128.
            // One step of difference is allowed for rounding on the device.
            const float value = std::clamp(accum[i].v[c], 0.0f, 1.0f) * 255.0f + 0.5f;
            ASSERT_NEAR(calculator->hostImage[4 * i + c], std::floor(value), 1.0) << "pixel " << i;
        }
    release(*calculator);
}

TEST(PathTraceImageTest, ALocalTransposeRefusesAnImageOffItsTilesAsAnOpenCLError)
{
    // 40 is no multiple of 16: the first transpose's enqueue fails and the frame stops there.
    auto calculator = newGpuPathCalculator(40, 32);
    EXPECT_THROW(calculator->renderFrame(), cvx::cl::Exception);
    // The kernels ahead of the failing one were already enqueued, so finish is called before their
    // buffers are released.
    calculator->finish();
    release(*calculator);
}

} // namespace

namespace
{

// The sky map's texel of a unit direction, as the sky kernels lay the map out.
int skyTexel(const Float4& d, int width, int height)
{
    // phi turns about the y axis from x towards z, and theta is measured down from +y. The
    // direction (0, 0, -1) has phi at three quarters of the turn and theta at half its range, so
    // it lies three quarters across the map and halfway down.
    const float pi = 3.14159265f;
    float phi = std::atan2(d.v[2], d.v[0]);
    // atan2 returns -pi to pi, while the map's columns run from 0 to 2 pi.
    if (phi < 0)
        phi += 2 * pi;
    // Rounding can push a unit vector's component slightly past 1, where acos would return NaN.
    const float theta = std::acos(std::clamp(d.v[1], -1.0f, 1.0f));
    // An angle at the very end of its range, such as theta = pi for straight down, would give an
    // index one past the last texel.
    const int x = std::min(int(phi / (2 * pi) * width), width - 1);
    const int y = std::min(int(theta / pi * height), height - 1);
    return y * width + x;
}

// The sky map over the sun's disk against the map's formula worked on the host in double: the
// flat sky and the aureole, plus the disk's radiance times the share of each texel's 4 x 4
// sub-directions that fall inside it. A sub-direction the device counted wrongly would move a
// texel's density by a sixteenth of the sun's.
TEST(PathTraceSkyTest, TheSkyMapCountsTheSunsDiskOverEachTexel)
{
    auto calculator = newCalculator(32, 16);
    calculator->renderFrame();
    calculator->finish();
    const int width = calculator->skyWidth, height = calculator->skyHeight;
    const std::vector<float> density = download<float>(*calculator, *calculator->skyDensity);
    // Default settings again, the same ones newCalculator copied into the calculator, so the
    // host's formula works with the frame's values.
    const RaytraceSettings settings;
    const double sunRadiance = settings.floatParams.values[0] * settings.lightParams.position[3];
    const double aureoleExponent = settings.floatParams.values[1];
    const double skyScale = settings.floatParams.values[3];
    const double sun[3] = {settings.lightParams.direction[0], settings.lightParams.direction[1],
                           settings.lightParams.direction[2]};
    const double pi = 3.14159265358979;
    // Weighs the sun's colour (1.05, 0.99, 0.86) into a single brightness of about 0.993, since
    // the density is one number per texel.
    const double sunLuminance = 0.2126 * 1.05 + 0.7152 * 0.99 + 0.0722 * 0.86;
    // Maps u and v in 0 to 1 to a unit direction, the inverse of skyTexel's layout. It writes the
    // direction to d and returns its dot product with the sun's direction.
    auto direction = [&](double u, double v, double* d)
    {
        d[0] = std::sin(pi * v) * std::cos(2 * pi * u);
        d[1] = std::cos(pi * v);
        d[2] = std::sin(pi * v) * std::sin(2 * pi * u);
        return d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    };
    int sunTexels = 0, mismatched = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            double d[3];
            const double towardSun = direction((x + 0.5) / width, (y + 0.5) / height, d);
            // The disk's radius is 0.01745 radians. The extra 0.03 keeps texels whose centre lies
            // outside the disk but whose sub-directions may reach it; the rest of the map is not
            // compared.
            if (towardSun < std::cos(0.01745 + 0.03))
                continue;
            int inside = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                {
                    double sub[3];
                    // The sub-directions sit at 1/8, 3/8, 5/8 and 7/8 of the texel along each
                    // axis, and each one inside the disk adds one to the count.
                    inside += direction((x + (i + 0.5) / 4) / width, (y + (j + 0.5) / 4) / height, sub) >=
                              std::cos(0.01745);
                }
            sunTexels += inside > 0;
            // The sky and aureole are taken at the texel's centre only; just the disk is sampled
            // finely.
            const double sky = skyScale * ((d[1] >= 0 ? 0.45 : 0.12) +
                                           0.6 * std::pow(std::max(towardSun, 0.0), aureoleExponent));
            // With 8 of 16 sub-directions inside, half of the sun's radiance counts. The floor
            // keeps the density above zero, and the sine accounts for rows that cover less of the
            // sphere near the poles.
            const double expected = std::max(sky + sunRadiance * inside / 16.0 * sunLuminance, 1e-4) *
                                    std::sin(pi * (y + 0.5) / height);
            mismatched += std::fabs(density[size_t(y) * width + x] - expected) > 1e-3 * expected;
        }
    EXPECT_GT(sunTexels, 4) << "the disk spans several texels of the map";
    // A sub-direction right on the disk's edge may round to the other side.
    EXPECT_LE(mismatched, 1);
    release(*calculator);
}

TEST(PathTraceSkyTest, SkySamplesCarryTheirTexelsDensityAndFindTheSunAsOftenAsItWeighs)
{
    constexpr int width = 128, height = 64;
    constexpr size_t samples = size_t(width) * height;
    auto calculator = newCalculator(width, height);
    // A frame leaves the distribution built and the sky-ray kernel bound to the calculator's buffers.
    calculator->renderFrame();
    calculator->finish();

    std::mt19937 random(5);
    // The upper bound stays below 1, so a sample never lands on the end of the distribution.
    std::uniform_real_distribution<float> unit(0.0f, 0.999999f);
    std::vector<float> numbers(2 * samples);
    for (float& number : numbers)
        number = unit(random);
    // Every pixel a surface at the origin facing up.
    std::vector<Float4> surfaces(5 * samples, Float4{{0, 0, 0, 0}});
    // A surface record is five vectors per pixel. The first three are set here and the last two
    // stay zero.
    for (size_t i = 0; i < samples; ++i)
    {
        surfaces[5 * i].v[3] = 1.0f;
        surfaces[5 * i + 1] = Float4{{0, 1, 0, 1}};
        surfaces[5 * i + 2] = Float4{{0, 1, 0, 0}};
    }
    // Each pixel is marked active, so that each of them produces a sky ray.
    const std::vector<int32_t> active(samples, 1);
    cvx::cl::CommandQueue& queue = *calculator->queue;
    // These writes must follow the frame, which uses the same buffers and would replace the
    // contents.
    ASSERT_EQ(queue.writeBuffer(*calculator->randomNumbers, numbers.data()), CL_SUCCESS);
    ASSERT_EQ(queue.writeBuffer(*calculator->hitData, surfaces.data()), CL_SUCCESS);
    ASSERT_EQ(queue.writeBuffer(*calculator->skyRayFlags, active.data()), CL_SUCCESS);
    // Launches the one kernel again with the arguments the frame left bound, now reading the
    // prepared inputs.
    ASSERT_EQ(queue.enqueueNDRange(*calculator->generateSkyRay, cvx::cl::NDRange(width, height)), CL_SUCCESS);

    const int skyWidth = calculator->skyWidth, skyHeight = calculator->skyHeight;
    const std::vector<float> density = download<float>(*calculator, *calculator->skyDensity);
    const std::vector<Float4> rays = download<Float4>(*calculator, *calculator->skyRays);
    const std::vector<float> pdf = download<float>(*calculator, *calculator->skySamplePdf);
    double total = 0;
    for (float value : density)
        total += value;
    // From here on total is the mean density per texel, so a texel's density divided by it is the
    // probability density over the unit square of the map.
    total /= double(skyWidth) * skyHeight;

    // The sun's neighbourhood on the map: its share of the density against its share of samples.
    const float* sun = calculator->lightParams.direction.data();
    // The same cone as in the test of the sun's disk, wide enough to take in texels that the disk
    // only partly covers.
    const double nearSun = std::cos(0.01745 + 0.03);
    auto towardSun = [&](const Float4& d)
    { return d.v[0] * sun[0] + d.v[1] * sun[1] + d.v[2] * sun[2] > nearSun; };
    double sunDensity = 0;
    for (int y = 0; y < skyHeight; ++y)
        for (int x = 0; x < skyWidth; ++x)
        {
            // Each texel is judged by the direction of its centre, while the samples below are
            // judged by their own directions. The tolerance on the shares leaves room for that
            // difference.
            const float theta = 3.14159265f * (y + 0.5f) / skyHeight,
                        phi = 6.2831853f * (x + 0.5f) / skyWidth;
            const Float4 d{
                {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi), 0}};
            if (towardSun(d))
                sunDensity += density[size_t(y) * skyWidth + x];
        }

    size_t mismatched = 0, sunSamples = 0;
    for (size_t i = 0; i < samples; ++i)
    {
        // A ray takes two vectors, and the second one holds its direction.
        const Float4& d = rays[2 * i + 1];
        ASSERT_GT(pdf[i], 0.0f) << "sample " << i;
        ASSERT_TRUE(std::isfinite(pdf[i])) << "sample " << i;
        const float sinTheta = std::sqrt(std::max(1.0f - d.v[1] * d.v[1], 0.0f));
        // Dividing by 2 pi squared times sin(theta) turns a density over the map into one over
        // solid angle; 9.8696044 is pi squared. A texel of mean density at the horizon gives 1 /
        // 19.74, about 0.051.
        const double expected =
            density[skyTexel(d, skyWidth, skyHeight)] / total / (2 * 9.8696044 * sinTheta);
        // A direction on a texel's edge may round into its neighbour.
        mismatched += std::fabs(pdf[i] - expected) > 1e-2 * expected;
        sunSamples += towardSun(d);
    }
    // Of 8192 samples, at most 80 may disagree.
    EXPECT_LT(mismatched, samples / 100);
    // Multiplying the mean by the texel count gives the sum again, so this is the sun's fraction
    // of the whole density.
    const double sunShare = sunDensity / (total * skyWidth * skyHeight);
    EXPECT_GT(sunShare, 0.2) << "the sun outshines the sky";
    EXPECT_NEAR(double(sunSamples) / samples, sunShare, 0.03);
    release(*calculator);
}

} // namespace

namespace
{

// The frame's unfiltered colour and its indirect layer, rendered from the given seeds.
struct FoldResult
{
    std::vector<Float4> colour;
    std::vector<Float4> indirect;
};

FoldResult renderWithSeeds(int lowestKept, int bounces, const std::vector<uint32_t>& seeds)
{
    auto calculator = newCalculator(64, 32, with(lowestKept, bounces, 1, 1));
    // Replaces the states that the calculator drew from the process generator, so two renders
    // given equal seeds follow the same random numbers. EXPECT is used because a fatal assertion
    // cannot return from a function with a result.
    EXPECT_EQ(calculator->queue->writeBuffer(*calculator->randomStates, seeds.data()), CL_SUCCESS);
    calculator->renderFrame();
    calculator->finish();
    // The buffers are read before release frees them.
    FoldResult result{download<Float4>(*calculator, *calculator->frameSum0),
                      download<Float4>(*calculator, *calculator->filterLayer1)};
    release(*calculator);
    return result;
}

class PathTraceFoldTest : public ::testing::TestWithParam<int>
{
};

TEST_P(PathTraceFoldTest, FoldingTheStackIntoLevelZeroKeepsTheLightAndEmptiesTheIndirectLayer)
{
    const int bounces = GetParam();
    // Four words for each pixel of the 64 x 32 image that renderWithSeeds makes; the three sizes
    // have to stay in step.
    const std::vector<uint32_t> seeds = CmwcGenerator(36).take(size_t(64) * 32 * 4);
    const FoldResult kept = renderWithSeeds(1, bounces, seeds);
    const FoldResult folded = renderWithSeeds(0, bounces, seeds);
    double indirectLight = 0;
    for (size_t i = 0; i < kept.colour.size(); ++i)
        for (int c = 0; c < 3; ++c)
        {
            // The two renders add the same light in a different order, so the colour may differ by
            // rounding. The allowance grows with brightness, and the added 1 covers dark pixels.
            ASSERT_NEAR(folded.colour[i].v[c], kept.colour[i].v[c], 1e-4f * (1.0f + kept.colour[i].v[c]))
                << "pixel " << i;
            // Compared exactly: with level 1 folded away, nothing at all may reach the indirect
            // layer.
            ASSERT_EQ(folded.indirect[i].v[c], 0.0f) << "pixel " << i;
            indirectLight += kept.indirect[i].v[c];
        }
    // Without this check, a scene with no indirect light would pass the comparisons above and
    // prove nothing about the fold.
    EXPECT_GT(indirectLight, 0.0) << "level 1 carries light of its own when kept";
}

// Two bounces are the fewest that have a level 1 to fold. With three, level 2 is folded in both
// renders, so folding in sequence is covered as well.
INSTANTIATE_TEST_SUITE_P(Bounces, PathTraceFoldTest, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Bounces"; });

} // namespace
