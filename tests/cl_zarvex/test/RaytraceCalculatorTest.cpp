/*
 * Runs the calculator's OpenCL kernels and checks hits, moved geometry, tuning logs and releases
 * against a host caster, posed corners and expected texts. A trace goes from a posed calculator
 * through the geometry update, ray generation and intersection to host copies, and the comparison
 * casts the same rays again on the host. Most tests share one of two long-lived calculators,
 * chosen by the CPU switch, so they pose it before tracing and restore the flags and data they
 * change. Kernels and scene data are read through different runs, so the right one has to be
 * served before each build or load.
 */
#include "cvx/cl/Kernel.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceQXECalculator.h"
#include "tests/cl_zarvex/RaytraceRecords.h"
#include "tests/cl_zarvex/RaytraceSettings.h"
#include "tests/cl_zarvex/test/CalculatorFixture.h"
#include "tests/cl_zarvex/test/CpuCaster.h"
#include "zu/testing/LogCapture.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace calctest;

namespace
{

// One calculator per state of the test switch, built once for the test program, loaded with the
// fixture folder and tuned once (the log lines of that tuning kept).
struct Prepared
{
    // The member order matters: pose is built from scene and dynamicVerts, and calculator, which
    // holds a pointer to scene, is destroyed before it.
    RaytraceSceneData scene;
    std::vector<QXE::Vector4D> dynamicVerts;
    std::unique_ptr<Pose> pose;
    RaytraceQXECalculator calculator;
    std::vector<std::string> tuningLog;

    explicit Prepared(bool treatCpuAsNonCpu)
        : scene(readLayout(fixtureFolder())),
          dynamicVerts(readRecords<QXE::Vector4D>(fixtureFolder() + "/dynamicVerts.dat")),
          pose(std::make_unique<Pose>(scene, dynamicVerts))
    {
        // The switch is global, so it is set just for the kernel build and cleared on both ways
        // out; a failed build would otherwise leave it on for the next calculator.
        cvx::cl::setTreatCpuAsNonCpu(treatCpuAsNonCpu);
        try
        {
            calculator.buildKernels(0, Device::instance().serving(kernelRun()), false);
        }
        catch (...)
        {
            cvx::cl::setTreatCpuAsNonCpu(false);
            throw;
        }
        cvx::cl::setTreatCpuAsNonCpu(false);
        // Loading and tuning run with the switch off again. What the build saw lasts: the
        // calculator made with true still reports isCpuDevice as false. The log capture starts
        // after loading, so tuningLog holds the tuning lines alone.
        load();
        LogCapture log;
        calculator.tuneWorkGroupSizes();
        tuningLog = log.lines;
    }

    void load()
    {
        // The size, parameters, scene pointer and skinning tables are set before loadSceneData and
        // createBuffers are called. The fixture's run is served first because the data files are
        // looked up through it. Tests also call this to bring back a calculator whose data was
        // released.
        const RaytraceSettings settings;
        calculator.width = imageWidth;
        calculator.height = imageHeight;
        calculator.floatParams = settings.floatParams;
        calculator.intParams = settings.intParams;
        calculator.lightParams = settings.lightParams;
        calculator.sceneData = &scene;
        calculator.setSkinningTables(pose->skinWeights, pose->skinJoints);
        Device::instance().serving(fixtureRun());
        calculator.loadSceneData();
        calculator.createBuffers();
        posed();
    }

    void posed()
    {
        // Uploads the camera and matrices only; the corners on the device follow at the next
        // updateDynamicGeometry. Tests start with this because the calculator is shared.
        calculator.setCamera(pose->camera);
        calculator.uploadTransforms(pose->jointMatrices, pose->rigidTransforms);
    }

    static Prepared& instance(bool treatCpuAsNonCpu)
    {
        static std::map<bool, std::unique_ptr<Prepared>> prepared;
        // The slot is created empty and filled on first use. If the constructor throws, it stays
        // empty and the next caller tries again.
        auto& slot = prepared[treatCpuAsNonCpu];
        if (!slot)
            slot = std::make_unique<Prepared>(treatCpuAsNonCpu);
        return *slot;
    }
};

struct Trace
{
    // Both lists hold one record per pixel, row after row: at width 32, index 70 is pixel 6 of row
    // 2.
    std::vector<rt::Ray> rays;
    std::vector<rt::Hit> hits;
    // Still bound to the intersection and debug kernels until the next trace.
    std::unique_ptr<cvx::cl::Buffer> hitBuffer;
};

// Primary rays of the debug kernel, then the static (masked or not) and, with `dynamic`, the BVH
// intersection, at the calculator's tuned local sizes.
Trace tracePrimaryRays(RaytraceQXECalculator& calculator, bool masked, bool dynamic)
{
    cvx::cl::Context& context = *calculator.context;
    const size_t pixels = size_t(calculator.width) * size_t(calculator.height);
    // Each pixel takes 4 bytes of flags, 32 of ray, 64 of pixel data and 16 of hit, so a 32 x 16
    // image needs 16384 bytes for its rays. These strides have to match the records the kernels
    // write.
    cvx::cl::Buffer flags(context, CL_MEM_READ_WRITE, pixels * 4);
    cvx::cl::Buffer rays(context, CL_MEM_READ_WRITE, pixels * 32);
    cvx::cl::Buffer pixelData(context, CL_MEM_READ_WRITE, pixels * 64);
    // The hit buffer lives on the heap because it leaves with the result, while the other three
    // end at return. Moving the pointer does not move the buffer, so the reference stays good.
    auto hitBuffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_WRITE, pixels * 16);
    cvx::cl::Buffer& hits = *hitBuffer;
    calculator.updateDynamicGeometry();
    calculator.bindDebugRays(flags, rays, pixelData, hits);
    calculator.bindIntersection(flags, rays, hits);
    cvx::cl::CommandQueue& queue = *calculator.queue;
    const cvx::cl::NDRange image(size_t(calculator.width), size_t(calculator.height));
    EXPECT_EQ(queue.enqueueNDRange(*calculator.clearBuffersDebug, image), CL_SUCCESS);
    EXPECT_EQ(queue.enqueueNDRange(*calculator.generatePrimaryRaysDebug, image), CL_SUCCESS);
    if (masked)
    {
        EXPECT_EQ(queue.enqueueNDRange(*calculator.intersectScene_KDTreeEX, image, calculator.localSizeKDEX),
                  CL_SUCCESS);
    }
    else
    {
        EXPECT_EQ(queue.enqueueNDRange(*calculator.intersectScene_KDTree, image, calculator.localSizeKD),
                  CL_SUCCESS);
    }
    // The BVH pass works on the hit records the static pass has just written, so a dynamic
    // triangle replaces a static hit only when it is nearer.
    if (dynamic)
    {
        EXPECT_EQ(queue.enqueueNDRange(*calculator.intersectScene_BVH, image, calculator.localSizeBVH),
                  CL_SUCCESS);
    }
    calculator.finish();
    return {download<rt::Ray>(queue, rays), download<rt::Hit>(queue, hits), std::move(hitBuffer)};
}

// The host's view of a data folder: its static triangles and the given posed dynamic corners.
CpuCaster referenceCaster(const std::string& folder, int staticCount,
                          const std::vector<QXE::Vector4D>& dynamicCorners, bool masked)
{
    CpuCaster caster;
    const auto tris = readRecords<CpuTriangle4>(folder + "/tris.dat");
    // A triangle's place in this list is its number, compared directly with the device's, so the
    // static ones go in first and the posed ones follow. Records of tris.dat from staticCount on
    // are left out, because dynamic triangles come from the given corners.
    for (int t = 0; t < staticCount; ++t)
        caster.triangles.push_back(tris[size_t(t)].plain());
    // Stops before an incomplete triple: 7 corners give two triangles, an empty list gives none.
    for (size_t c = 0; c + 2 < dynamicCorners.size(); c += 3)
    {
        const Float3 a{dynamicCorners[c].x, dynamicCorners[c].y, dynamicCorners[c].z};
        const Float3 b{dynamicCorners[c + 1].x, dynamicCorners[c + 1].y, dynamicCorners[c + 1].z};
        const Float3 d{dynamicCorners[c + 2].x, dynamicCorners[c + 2].y, dynamicCorners[c + 2].z};
        // The caster takes a corner and the two edges leaving it, the same form plain() gives for
        // the static records.
        caster.triangles.push_back({a, b - a, d - a});
    }
    caster.uvs = readRecords<std::array<float, 2>>(folder + "/uvs.dat");
    caster.matIds = readRecords<uint32_t>(folder + "/matIds.dat");
    caster.materials = readRecords<CpuMaterial>(folder + "/materials.dat");
    caster.maskAtlas = readRecords<uint32_t>(folder + "/textureMaskMap.dat");
    caster.masked = masked;
    return caster;
}

CpuCaster referenceCaster(const Prepared& p, bool masked, bool dynamic)
{
    // Without dynamic geometry an empty corner list leaves only static triangles, which matches a
    // trace that skips the BVH pass.
    return referenceCaster(
        fixtureFolder(), p.scene.staticTriangleCount,
        dynamic ? p.pose->posedCorners(p.scene, p.dynamicVerts) : std::vector<QXE::Vector4D>(), masked);
}

struct Comparison
{
    // compared and ambiguous add up to the number of rays. The other counts follow the host's
    // answer and lie within compared; a hit the device misses is reported and enters neither
    // dynamicHits nor maskedHits.
    int compared = 0;
    int ambiguous = 0;
    int dynamicHits = 0;
    int maskedHits = 0;
    int misses = 0;
};

// Same triangle within a small distance tolerance; another triangle only as an exact near-tie
// (the host meets the device's triangle at the same distance).
Comparison compareWithReference(const Trace& trace, const CpuCaster& caster, int firstDynamicTriangle,
                                int width)
{
    Comparison result;
    for (size_t i = 0; i < trace.hits.size(); ++i)
    {
        // The host casts the ray the device made, so a difference in ray generation cannot pass
        // for a wrong hit.
        const rt::Ray& ray = trace.rays[i];
        const Float3 origin{ray.origin[0], ray.origin[1], ray.origin[2]};
        const Float3 direction{ray.direction[0], ray.direction[1], ray.direction[2]};
        const CpuHit expected = caster.cast(origin, direction);
        const rt::Hit& got = trace.hits[i];
        SCOPED_TRACE(testing::Message() << "pixel " << i % size_t(width) << ", " << i / size_t(width));
        // A ray the host marks as too close to call is counted and skipped, since either answer
        // could be right.
        if (expected.ambiguous)
        {
            result.ambiguous += 1;
            continue;
        }
        result.compared += 1;
        if (expected.triangle < 0)
        {
            result.misses += 1;
            EXPECT_EQ(got.triangle, -1)
                << "the device hit triangle " << got.triangle << " at " << got.distance;
            continue;
        }
        if (got.triangle < 0)
        {
            ADD_FAILURE() << "the device missed triangle " << expected.triangle;
            continue;
        }
        // Absolute for near hits and relative beyond distance 1: a hit at 0.2 may be off by 0.001,
        // one at 50 by 0.05.
        const float tolerance = 1e-3f * std::max(1.0f, expected.distance);
        if (got.triangle != expected.triangle)
        {
            const float tie = caster.distanceTo(origin, direction, got.triangle);
            EXPECT_NEAR(tie, expected.distance, tolerance)
                << "the device found triangle " << got.triangle << " instead of " << expected.triangle;
        }
        EXPECT_NEAR(got.distance, expected.distance, tolerance);
        result.dynamicHits += expected.triangle >= firstDynamicTriangle ? 1 : 0;
        // The flags sit in a float parameter, hence the cast before the bit test. They are read
        // for the expected triangle, so a hit counts as masked by its material, whether or not the
        // mask was applied.
        const CpuMaterial& material = caster.materials[caster.matIds[size_t(expected.triangle)]];
        result.maskedHits += (int(material.params[3]) & maskedFlag) != 0 ? 1 : 0;
    }
    return result;
}

class CalculatorImage : public testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(CalculatorImage, PrimaryHitsEqualBruteForce)
{
    Prepared& p = Prepared::instance(GetParam());
    p.posed();
    const Trace trace = tracePrimaryRays(p.calculator, true, true);
    const Comparison result =
        compareWithReference(trace, referenceCaster(p, true, true), p.scene.firstDynamicTriangle, imageWidth);
    // The picture holds every kind of hit, and only a few rays are too close to call.
    EXPECT_GT(result.dynamicHits, 20);
    EXPECT_GT(result.maskedHits, 20);
    EXPECT_GT(result.misses, 0);
    EXPECT_LT(result.ambiguous, imageWidth * imageHeight / 50);
}

TEST_P(CalculatorImage, UnmaskedStaticHitsEqualBruteForce)
{
    Prepared& p = Prepared::instance(GetParam());
    p.posed();
    const Trace trace = tracePrimaryRays(p.calculator, false, false);
    const Comparison result = compareWithReference(trace, referenceCaster(p, false, false),
                                                   p.scene.firstDynamicTriangle, imageWidth);
    // No dynamic triangles were given to the caster, so no expected number reaches
    // firstDynamicTriangle. Masked materials are still met although no mask is applied, because
    // the count looks at the material's flag.
    EXPECT_EQ(result.dynamicHits, 0);
    EXPECT_GT(result.maskedHits, 20);
}

// The masked trace sees through the cut-outs of the plant cards, the plain one does not.
TEST_P(CalculatorImage, MaskCutsHolesIntoMaskedMaterials)
{
    Prepared& p = Prepared::instance(GetParam());
    p.posed();
    const Trace plain = tracePrimaryRays(p.calculator, false, false);
    const Trace masked = tracePrimaryRays(p.calculator, true, false);
    int throughHoles = 0;
    for (size_t i = 0; i < plain.hits.size(); ++i)
        if (plain.hits[i].triangle != masked.hits[i].triangle)
        {
            // Cutting a hole can only let a ray go further. A ray that leaves through a hole
            // without meeting anything is counted too, so its miss record has to hold a larger
            // distance than the plain hit.
            EXPECT_GT(masked.hits[i].distance, plain.hits[i].distance);
            throughHoles += 1;
        }
    EXPECT_GT(throughHoles, 5);
}

// false and true become CpuDevice and CpuAsNonCpu. GoogleTest expands the suite at start-up, so
// the TEST_P of this fixture further down runs for both states as well.
INSTANTIATE_TEST_SUITE_P(TestSwitch, CalculatorImage, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "CpuAsNonCpu" : "CpuDevice"; });

namespace
{

// The log's texts without their level tags.
std::vector<std::string> texts(const std::vector<std::string>& log)
{
    // Cuts after the first closing mark, so "[tag]: tune wgsKD 8 x 8" gives "tune wgsKD 8 x 8".
    // Every line has to carry the mark.
    std::vector<std::string> result;
    for (const std::string& line : log)
        result.push_back(line.substr(line.find("]: ") + 3));
    return result;
}

// The tuning's lines for one kernel, in the order logged.
std::vector<std::string> tuningLines(const std::vector<std::string>& log, const std::string& name)
{
    std::vector<std::string> lines;
    // The spaces on both sides keep wgsKD from matching the lines of wgsKDEX.
    for (const std::string& text : texts(log))
        if (text.find(" " + name + " ") != std::string::npos)
            lines.push_back(text);
    return lines;
}

std::string sizeText(const cvx::cl::NDRange& range)
{
    return std::to_string(range.sizes[0]) + " x " + std::to_string(range.sizes[1]);
}

} // namespace

TEST(CalculatorTuning, CpuDeviceKeepsTheDriversChoice)
{
    Prepared& p = Prepared::instance(false);
    EXPECT_TRUE(p.calculator.isCpuDevice);
    for (const std::string& line : p.tuningLog)
        EXPECT_EQ(line.find("tune"), std::string::npos) << line;
    // A range of zero dimensions names no local size, which leaves the choice to the driver. One
    // candidate means that no extra sizes were added.
    for (const auto* range :
         {&p.calculator.localSizeKD, &p.calculator.localSizeKDEX, &p.calculator.localSizeBVH})
        EXPECT_EQ(range->dimensions, 0);
    EXPECT_EQ(p.calculator.candidatesKD.size(), 1u);
}

TEST(CalculatorTuning, OtherDevicesMeasureEveryCandidateOfTheThreeKernels)
{
    Prepared& p = Prepared::instance(true);
    EXPECT_FALSE(p.calculator.isCpuDevice);
    const std::pair<const char*, const cvx::cl::NDRange*> kernels[] = {
        {"wgsKD", &p.calculator.localSizeKD},
        {"wgsKDEX", &p.calculator.localSizeKDEX},
        {"wgsBVH", &p.calculator.localSizeBVH}};
    for (const auto& [name, chosen] : kernels)
    {
        SCOPED_TRACE(name);
        const std::string prefix = std::string("tune ") + name + " ";
        // The winner depends on the machine, so it is taken from the calculator, while the order
        // of the candidates is fixed. The sizes have to be those of the logged tuning: the test
        // that tunes this calculator a second time comes later.
        EXPECT_EQ(tuningLines(p.tuningLog, name),
                  (std::vector<std::string>{prefix + "0 x 0", prefix + "16 x 8", prefix + "8 x 16",
                                            prefix + "8 x 8",
                                            std::string("best ") + name + " " + sizeText(*chosen)}));
    }
    // Each "tune" line is followed by its time, each "best" line by an empty line.
    const std::vector<std::string> log = texts(p.tuningLog);
    // Three kernels with four candidates each give 12 times, and one best line per kernel gives 3
    // breaks. The loop looks at neighbouring lines and ends one early, so i + 1 stays in range,
    // for an empty log too.
    size_t times = 0, breaks = 0;
    for (size_t i = 0; i + 1 < log.size(); ++i)
    {
        if (log[i].rfind("tune ", 0) == 0)
        {
            EXPECT_EQ(log[i + 1].rfind("\t", 0), 0u) << log[i + 1];
            EXPECT_EQ(log[i + 1].substr(log[i + 1].size() - 3), " ms");
            times += 1;
        }
        breaks += log[i + 1] == "\n" ? 1 : 0;
    }
    EXPECT_EQ(times, 12u);
    EXPECT_EQ(breaks, 3u);
}

TEST(CalculatorTuning, OnlyKernelsAllowingGroupsOf128GetCandidates)
{
    // The three extra sizes come together or not at all. The limit is 128 because 16 x 8 and 8 x
    // 16 need that many work-items; 8 x 8 needs 64, yet a kernel limited to 64 or 127 gets none.
    const std::pair<size_t, size_t> cases[] = {{1, 0}, {64, 0}, {127, 0}, {128, 3}, {4096, 3}};
    for (const auto& [maxGroup, count] : cases)
        EXPECT_EQ(extraTuningCandidates(maxGroup).size(), count) << maxGroup;
    const auto sizes = extraTuningCandidates(256);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizeText(sizes[0]) + ", " + sizeText(sizes[1]) + ", " + sizeText(sizes[2]),
              "16 x 8, 8 x 16, 8 x 8");
    EXPECT_EQ(sizes[0].dimensions, 2);
}

TEST(CalculatorTuning, WithoutDynamicGeometryTheBvhIsNotTuned)
{
    Prepared& p = Prepared::instance(true);
    RaytraceQXECalculator& c = p.calculator;
    // Tuning adds its extra sizes to these lists, so they go back to the one default range first.
    // Four tune lines and one best line then make the 5 expected per kernel.
    c.candidatesKD = c.candidatesKDEX = c.candidatesBVH = {cvx::cl::NDRange()};
    c.dynamicGeometry = false;
    LogCapture log;
    c.tuneWorkGroupSizes();
    c.dynamicGeometry = true;
    EXPECT_EQ(tuningLines(log.lines, "wgsKD").size(), 5u);
    EXPECT_EQ(tuningLines(log.lines, "wgsKDEX").size(), 5u);
    EXPECT_TRUE(tuningLines(log.lines, "wgsBVH").empty());
}

TEST(CalculatorMeshUpdate, CornersMoveByTheirOwnMatricesFromRelativeSources)
{
    Prepared& p = Prepared::instance(false);
    RaytraceQXECalculator& c = p.calculator;
    p.posed();
    c.updateDynamicGeometry();
    c.finish();
    const auto points = download<QXE::Vector4D>(*c.queue, *c.pointsBuffer);
    const auto normals = download<QXE::Vector4D>(*c.queue, *c.normalsBuffer);
    const auto tris = download<CpuTriangle4>(*c.queue, *c.trisBuffer);
    const auto original = readRecords<QXE::Vector4D>(fixtureFolder() + "/points.dat");
    // Corners are stored three per triangle: if the first dynamic triangle were number 10, the
    // dynamic corners would start at 30.
    const size_t firstCorner = 3 * size_t(p.scene.firstDynamicTriangle);
    for (size_t i = 0; i < firstCorner; ++i)
        ASSERT_EQ(points[i].x, original[i].x) << "static corner " << i << " moved";
    const auto expected = p.pose->posedCorners(p.scene, p.dynamicVerts);
    ASSERT_EQ(points.size(), firstCorner + expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "dynamic corner " << i);
        const QXE::Vector4D& got = points[firstCorner + i];
        EXPECT_NEAR(got.x, expected[i].x, 1e-4f);
        EXPECT_NEAR(got.y, expected[i].y, 1e-4f);
        EXPECT_NEAR(got.z, expected[i].z, 1e-4f);
        EXPECT_EQ(got.w, 1.0f);
        const QXE::Vector4D& n = normals[firstCorner + i];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
    }
    // The BVH build rewrites the moved triangles' records from the corners.
    for (size_t t = size_t(p.scene.firstDynamicTriangle); t < tris.size(); ++t)
    {
        // A record holds the first corner and the edges leaving it, so edge1 is b - a. One
        // coordinate of each is compared; the fourth component is 1 for the corner and 0 for the
        // edge.
        const CpuTriangle record = tris[t].plain();
        const QXE::Vector4D& a = points[3 * t];
        const QXE::Vector4D& b = points[3 * t + 1];
        EXPECT_NEAR(record.v0.x, a.x, 1e-5f) << t;
        EXPECT_NEAR(record.edge1.y, b.y - a.y, 1e-5f) << t;
        EXPECT_EQ(tris[t].v0[3], 1.0f);
        EXPECT_EQ(tris[t].edge2[3], 0.0f);
    }
}

TEST(CalculatorMeshUpdate, TheSceneBoundsHoldEveryMovedCorner)
{
    Prepared& p = Prepared::instance(true);
    RaytraceQXECalculator& c = p.calculator;
    p.posed();
    c.updateDynamicGeometry();
    c.finish();
    // The minimum lies in floats 0 to 2 and the maximum in 4 to 6, so axis 1 reads 1 and 5. The
    // check asks that the box holds the corners, not that it is tight, and allows 1e-4 for
    // rounding differences between host and device.
    const auto bounds = download<float>(*c.queue, *c.sceneAabbBuffer);
    for (const QXE::Vector4D& corner : p.pose->posedCorners(p.scene, p.dynamicVerts))
    {
        const float xyz[3] = {corner.x, corner.y, corner.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_LE(bounds[size_t(axis)], xyz[axis] + 1e-4f);
            EXPECT_GE(bounds[size_t(4 + axis)], xyz[axis] - 1e-4f);
        }
    }
}

TEST(CalculatorMeshUpdate, WithoutDynamicGeometryNothingIsUploadedOrMoved)
{
    Prepared& p = Prepared::instance(false);
    RaytraceQXECalculator& c = p.calculator;
    p.posed();
    c.updateDynamicGeometry();
    c.finish();
    const auto pointsBefore = download<float>(*c.queue, *c.pointsBuffer);
    const auto jointsBefore = download<float>(*c.queue, *c.jointMatricesBuffer);
    // A pose unlike the uploaded one: with equal matrices an upload or a move would leave the
    // buffers the same and go unnoticed.
    const Pose turned(p.scene, p.dynamicVerts, 40.0f);
    c.dynamicGeometry = false;
    c.uploadTransforms(turned.jointMatrices, turned.rigidTransforms);
    c.updateDynamicGeometry();
    c.finish();
    c.dynamicGeometry = true;
    EXPECT_EQ(download<float>(*c.queue, *c.pointsBuffer), pointsBefore);
    EXPECT_EQ(download<float>(*c.queue, *c.jointMatricesBuffer), jointsBefore);
}

TEST(CalculatorLifecycle, ReleasesTolerateACalculatorNeverBuilt)
{
    RaytraceQXECalculator c;
    EXPECT_EQ(c.contextIndex, -1);
    EXPECT_FALSE(c.isCpuDevice);
    EXPECT_TRUE(c.dynamicGeometry);
    EXPECT_EQ(c.frameCount, 0);
    EXPECT_EQ(c.candidatesBVH.size(), 1u);
    c.releaseSceneData();
    c.releaseBuffers();
    c.releaseKernels();
    EXPECT_EQ(c.queue, nullptr);
}

TEST(CalculatorLifecycle, AMissingDataFileFailsWithItsPath)
{
    Prepared& p = Prepared::instance(false);
    const std::string empty = zutest::scratchFolder().string();
    QXE::RunContext nothing(empty, "", nullptr);
    Device::instance().serving(nothing);
    const std::string message = zutest::messageOf<std::runtime_error>([&] { p.calculator.loadSceneData(); });
    EXPECT_EQ(message, "File not found: " + empty + "/media/desktop/qxe_benchmarkdata/dynamicVerts.dat");
    // Serves the fixture's run again and reloads the shared calculator, whose loading was cut
    // short; the empty run ends with this test.
    p.load();
}

TEST(CalculatorLifecycle, EverythingReleasedAndMadeAgainTracesAlike)
{
    Prepared& p = Prepared::instance(false);
    RaytraceQXECalculator& c = p.calculator;
    p.posed();
    const Trace before = tracePrimaryRays(c, true, true);
    c.releaseSceneData();
    c.releaseBuffers();
    c.releaseKernels();
    EXPECT_EQ(c.trisBuffer, nullptr);
    EXPECT_EQ(c.accumBuffer, nullptr);
    EXPECT_EQ(c.intersectProgram, nullptr);
    EXPECT_TRUE(c.hostImage.empty());
    // Kernels come first, from their own run; load then serves the fixture's run and sets the pose
    // again.
    c.buildKernels(0, Device::instance().serving(kernelRun()), false);
    p.load();
    // Loading again over loaded buffers releases them first.
    p.load();
    const Trace after = tracePrimaryRays(c, true, true);
    ASSERT_EQ(after.hits.size(), before.hits.size());
    for (size_t i = 0; i < after.hits.size(); ++i)
    {
        EXPECT_EQ(after.hits[i].triangle, before.hits[i].triangle) << i;
        EXPECT_EQ(after.hits[i].distance, before.hits[i].distance) << i;
    }
}

namespace
{

// The debug view of the last trace as 8-bit RGBA, saved beside the build's other pictures.
std::vector<uint8_t> debugView(RaytraceQXECalculator& c, const cvx::cl::Kernel& shade,
                               const cvx::cl::KernelArgs& args, const std::string& pngName)
{
    // args was bound by the caller and has to belong to shade. Data passes from shade into
    // accumBuffer, through convertToUCharDebug into outputBuffer, and by readImage into hostImage.
    EXPECT_EQ(args.error(), CL_SUCCESS);
    EXPECT_EQ(cvx::cl::KernelArgs(*c.convertToUCharDebug)
                  .arg(c.accumBuffer.get())
                  .arg(c.outputBuffer.get())
                  .error(),
              CL_SUCCESS);
    const cvx::cl::NDRange image(imageWidth, imageHeight);
    EXPECT_EQ(c.queue->enqueueNDRange(shade, image), CL_SUCCESS);
    EXPECT_EQ(c.queue->enqueueNDRange(*c.convertToUCharDebug, image), CL_SUCCESS);
    c.finish();
    c.readImage();
    cvx::Image picture(imageWidth, imageHeight, cvx::Image::RGBA);
    picture.pixels = c.hostImage;
    const auto folder = std::filesystem::path(CORVANE_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(folder);
    cvx::PNG::save(picture, (folder / pngName).string(), false);
    // Returned as a copy, because the next view overwrites hostImage.
    return c.hostImage;
}

} // namespace

// Misses stay black, hits are shaded: by their interpolated normal, by their material's texture.
TEST(CalculatorDebugViews, ShadeEveryHitAndLeaveMissesBlack)
{
    Prepared& p = Prepared::instance(false);
    RaytraceQXECalculator& c = p.calculator;
    p.posed();
    const Trace trace = tracePrimaryRays(c, true, true);
    const auto normals = debugView(c, *c.generateHitDataDebug_Normal,
                                   cvx::cl::KernelArgs(*c.generateHitDataDebug_Normal)
                                       .arg(trace.hitBuffer.get())
                                       .arg(c.normalsBuffer.get())
                                       .arg(c.accumBuffer.get()),
                                   "zarvex_debug_normals.png");
    const auto textured = debugView(c, *c.generateHitDataDebug_Texture,
                                    cvx::cl::KernelArgs(*c.generateHitDataDebug_Texture)
                                        .arg(trace.hitBuffer.get())
                                        .arg(c.uvsBuffer.get())
                                        .arg(c.matIdsBuffer.get())
                                        .arg(c.materialsBuffer.get())
                                        .arg(c.diffuseMapBuffer.get())
                                        .arg(c.accumBuffer.get()),
                                    "zarvex_debug_texture.png");
    for (size_t i = 0; i < trace.hits.size(); ++i)
    {
        const bool hit = trace.hits[i].triangle >= 0;
        for (const auto* view : {&normals, &textured})
        {
            const int sum = (*view)[4 * i] + (*view)[4 * i + 1] + (*view)[4 * i + 2];
            // Holds both ways: a miss adds up to 0, and a hit has at least one colour channel
            // above 0. Alpha is 255 in either case.
            EXPECT_EQ(sum > 0, hit) << "pixel " << i;
            EXPECT_EQ((*view)[4 * i + 3], 255);
        }
    }
}

namespace
{

// The bundle's generated scene, loaded through the plug-in's handler and posed at one animation
// time, with the camera of that time.
struct BundleScene
{
    static constexpr uint32_t timeMs = 26000;

    // The bundle's run: its kernels, data files and scene.
    QXE::RunContext run{readPath(), "", nullptr};
    std::unique_ptr<cvx::CLQXESceneHandler> handler = std::make_unique<cvx::CLQXESceneHandler>();
    RaytraceSceneData scene;
    std::vector<QXE::Vector4D> skinWeights;
    std::vector<std::array<int32_t, 4>> skinJoints;
    std::vector<QXE::Matrix4x4> jointMatrices;
    std::vector<QXE::Matrix4x4> rigidTransforms;
    RaytraceCamera camera;

    static std::string readPath() { return std::string(CORVANE_BUNDLE_DIR) + "/data/cvx/"; }
    static std::string folder() { return readPath() + "media/desktop/qxe_benchmarkdata"; }

    BundleScene()
    {
        QXE::currentOS = QXE::createOS("OPENCL DEVICE");
        handler->files = QXE::RunFolder(run).below("media/desktop/qxe_benchmarkdata/data");
        if (cvx::loadScene(*handler, scene.sceneFile) != 0)
            throw std::runtime_error("the bundle's scene does not load");
        collectSceneMeshes(*handler, scene);
        std::vector<float> weights, matrices, rigid;
        std::vector<int32_t> joints;
        appendSkinningValues(scene, weights, joints);
        for (size_t c = 0; c + 3 < weights.size(); c += 4)
        {
            skinWeights.emplace_back(weights[c], weights[c + 1], weights[c + 2], weights[c + 3]);
            skinJoints.push_back({joints[c], joints[c + 1], joints[c + 2], joints[c + 3]});
        }
        animateSceneMeshes(*handler, scene, timeMs, matrices, rigid);
        jointMatrices = toMatrices(matrices);
        rigidTransforms = toMatrices(rigid);
        QXE::Matrix4x4 world;
        float fov = 0.0f;
        QXE::Vector3D focus;
        handler->evaluateCamera(unsigned(float(timeMs) * handler->animationMultiplier), world, fov, focus);
        poseCamera(camera, world, fov, 1024.0f / 576.0f);
    }

    ~BundleScene()
    {
        // Released by hand, since members are destroyed after this body has run and the handler
        // would then outlast the OS object.
        handler.reset();
        QXE::releaseOS(&QXE::currentOS);
    }

    static std::vector<QXE::Matrix4x4> toMatrices(const std::vector<float>& values)
    {
        // Sixteen floats make a matrix; a remainder is dropped, so 40 values give 2 matrices.
        std::vector<QXE::Matrix4x4> result(values.size() / 16);
        for (size_t m = 0; m < result.size(); ++m)
            std::copy(values.begin() + std::ptrdiff_t(16 * m), values.begin() + std::ptrdiff_t(16 * m + 16),
                      result[m].m);
        return result;
    }

    static BundleScene& instance()
    {
        static BundleScene bundle;
        return bundle;
    }
};

} // namespace

// The generated scene at a fixed animation time, on a coarse grid of the scene camera's rays.
TEST_P(CalculatorImage, BundleSceneHitsEqualBruteForceAtAFixedTime)
{
    BundleScene& bundle = BundleScene::instance();
    // A calculator of its own is built here because the shared ones hold the fixture's scene. The
    // switch is set just for the build.
    cvx::cl::setTreatCpuAsNonCpu(GetParam());
    RaytraceQXECalculator calculator;
    calculator.buildKernels(0, Device::instance().serving(kernelRun()), false);
    cvx::cl::setTreatCpuAsNonCpu(false);
    calculator.width = 32;
    calculator.height = 16;
    calculator.sceneData = &bundle.scene;
    calculator.setSkinningTables(bundle.skinWeights, bundle.skinJoints);
    // Kernels were read from their own run; the scene's files come from the bundle, so its run has
    // to be served before loading.
    Device::instance().serving(bundle.run);
    calculator.loadSceneData();
    calculator.createBuffers();
    calculator.setCamera(bundle.camera);
    calculator.uploadTransforms(bundle.jointMatrices, bundle.rigidTransforms);
    calculator.tuneWorkGroupSizes();

    const Trace trace = tracePrimaryRays(calculator, true, true);
    // Built once, as the host's scene does not depend on the switch. posedCorners applies the same
    // matrices the device was given.
    static const CpuCaster caster = referenceCaster(
        BundleScene::folder(), bundle.scene.staticTriangleCount,
        posedCorners(bundle.scene, readRecords<QXE::Vector4D>(BundleScene::folder() + "/dynamicVerts.dat"),
                     bundle.skinWeights, bundle.skinJoints, bundle.jointMatrices, bundle.rigidTransforms),
        true);
    const Comparison result =
        compareWithReference(trace, caster, bundle.scene.firstDynamicTriangle, calculator.width);
    // Of the 512 rays more than 460 have to be clear enough to compare, and more than 256 of the
    // compared ones have to hit, so a nearly empty picture fails.
    EXPECT_GT(result.compared, calculator.width * calculator.height * 9 / 10);
    EXPECT_GT(result.compared - result.misses, calculator.width * calculator.height / 2);
    calculator.releaseSceneData();
    calculator.releaseBuffers();
    calculator.releaseKernels();
}

// Inactive rays keep their hit record; rays that cannot be followed (not finite, no direction)
// meet nothing and end; an ordinary ray in the same launch still finds its hit.
TEST(CalculatorIntersection, RayFlagsAndDegenerateRays)
{
    Prepared& p = Prepared::instance(false);
    RaytraceQXECalculator& c = p.calculator;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float* eye = c.cameraBlock;
    struct Case
    {
        const char* what;
        rt::Ray ray;
        int32_t flags;
        bool hits;
    };
    // Bit 0 of the flags makes a ray active: 1 and 7 are traced, 0 and 6 are not. The order of the
    // table counts, as the code below uses positions 0, 1, 2 and 7 directly.
    const Case cases[] = {
        {"ordinary", {{0, 4, 15, 1}, {0, -0.2f, -1, 0}}, 1, true},
        {"inactive", {{0, 4, 15, 1}, {0, -0.2f, -1, 0}}, 0, false},
        {"other bits only", {{0, 4, 15, 1}, {0, -0.2f, -1, 0}}, 6, false},
        {"NaN direction", {{0, 4, 15, 1}, {nan, -0.2f, -1, 0}}, 1, false},
        {"infinite origin", {{inf, 4, 15, 1}, {0, -0.2f, -1, 0}}, 1, false},
        {"no direction", {{eye[0], eye[1], eye[2], 1}, {0, 0, 0, 0}}, 1, false},
        {"straight up out of the scene", {{0, 4, 0, 1}, {0, 1, 0, 0}}, 1, false},
        {"ordinary, flagged among others", {{0, 4, 15, 1}, {0, -0.2f, -1, 0}}, 7, true},
    };
    const size_t n = std::size(cases);
    std::vector<rt::Ray> rays;
    std::vector<int32_t> flags;
    const rt::Hit untouched{-5.0f, 0.25f, 0.5f, 12345};
    for (const Case& k : cases)
    {
        rays.push_back(k.ray);
        flags.push_back(k.flags);
    }
    cvx::cl::Context& context = *c.context;
    cvx::cl::Buffer flagBuffer(context, CL_MEM_READ_WRITE, n * sizeof(int32_t));
    cvx::cl::Buffer rayBuffer(context, CL_MEM_READ_WRITE, n * sizeof(rt::Ray));
    cvx::cl::Buffer hitBuffer(context, CL_MEM_READ_WRITE, n * sizeof(rt::Hit));
    ASSERT_EQ(c.queue->writeBuffer(flagBuffer, flags.data()), CL_SUCCESS);
    ASSERT_EQ(c.queue->writeBuffer(rayBuffer, rays.data()), CL_SUCCESS);
    p.posed();
    // The BVH has to be up to date before its kernel is launched. The buffers are bound once; only
    // the contents of the hit buffer are set again from kernel to kernel.
    c.updateDynamicGeometry();
    c.bindIntersection(flagBuffer, rayBuffer, hitBuffer);
    for (const cvx::cl::Kernel* kernel :
         {c.intersectScene_KDTree, c.intersectScene_KDTreeEX, c.intersectScene_BVH})
    {
        // The hit records are written anew for each kernel, so none starts from the distances
        // another one found, unlike in tracePrimaryRays.
        SCOPED_TRACE(kernel->name());
        // Every record starts as a far "hit" the kernels must beat or leave alone.
        std::vector<rt::Hit> start(n, rt::Hit{std::numeric_limits<float>::max(), 0, 0, -1});
        start[1] = start[2] = untouched;
        ASSERT_EQ(c.queue->writeBuffer(hitBuffer, start.data()), CL_SUCCESS);
        ASSERT_EQ(c.queue->enqueueNDRange(*kernel, cvx::cl::NDRange(n, 1)), CL_SUCCESS);
        c.finish();
        const auto hits = download<rt::Hit>(*c.queue, hitBuffer);
        for (size_t i = 0; i < n; ++i)
        {
            SCOPED_TRACE(cases[i].what);
            if (cases[i].flags % 2 == 0)
            {
                EXPECT_EQ(hits[i].triangle, untouched.triangle);
                EXPECT_EQ(hits[i].distance, untouched.distance);
            }
            else if (!cases[i].hits)
            {
                EXPECT_EQ(hits[i].triangle, -1);
            }
        }
        // The ordinary ray meets the static scene; the BVH alone may miss it.
        if (kernel != c.intersectScene_BVH)
        {
            EXPECT_GE(hits[0].triangle, 0);
            // Position 7 repeats the first ray with two more flag bits set, which must not change
            // the result.
            EXPECT_EQ(hits[7].triangle, hits[0].triangle);
        }
    }
}
