#include "cvx/LocalSizeTuning.h"
#include "cvx/cl/Base.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/test/FilterFixture.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One pass of the separable blur on the host, in the kernel's arithmetic: rows filtered with the
// edge pixel repeated, each channel a fused multiply-add per tap in tap order from zero, rounded half
// to even and saturated, written transposed.
cvx::Image gaussPass(const cvx::Image& source, const std::vector<float>& weights)
{
    const int radius = static_cast<int>(weights.size() / 2);
    cvx::Image out(source.height, source.width, cvx::Image::RGBA);
    for (unsigned int y = 0; y < source.height; ++y)
        for (unsigned int x = 0; x < source.width; ++x)
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;
                for (int tap = 0; tap < static_cast<int>(weights.size()); ++tap)
                {
                    const int column =
                        std::clamp(static_cast<int>(x) + tap - radius, 0, static_cast<int>(source.width) - 1);
                    sum =
                        std::fma(weights[tap],
                                 static_cast<float>(
                                     source.pixels[4 * (static_cast<size_t>(y) * source.width + column) + c]),
                                 sum);
                }
                out.pixels[4 * (static_cast<size_t>(x) * out.width + y) + c] =
                    MorlundFilterTest::roundSaturated(sum);
            }
    return out;
}

// The weights as the program holds them: parsed back from the text it is built with (six
// significant digits), not the float values that text was printed from.
std::vector<float> compiledWeights(int radius)
{
    std::istringstream text(GaussFilterNode::weightsText(radius));
    std::vector<float> weights;
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())))
            weights.push_back(std::stof(line));
    return weights;
}

class GaussFilterNodeTest : public MorlundFilterTest
{
protected:
    // The other filters' programs are not needed here.
    static void SetUpTestSuite()
    {
        createEnvironment();
        GaussFilterNode::gaussKernels.fill(nullptr);
    }

    // The programs of the radii a case filters with: all 55 take seconds to build even from a warm
    // kernel cache, and only the case that checks them all builds them all.
    static void buildRadii(const std::vector<int>& radii)
    {
        for (const int radius : radii)
            if (!GaussFilterNode::gaussKernels[static_cast<size_t>(radius)])
                GaussFilterNode::buildProgram(sources(), radius);
    }

    cvx::Image blur(const cvx::Image& picture, int index)
    {
        auto input = attributeOf(picture);
        ImageAttribute output(environment(), static_cast<int>(picture.width),
                              static_cast<int>(picture.height));
        ValueAttribute<int> filter, queueIndex;
        filter.value = index;
        GaussFilterNode node(environment());
        connect(node, *input, output, filter, queueIndex);
        node.process();
        run();
        return pictureOf(output);
    }

    static void connect(GaussFilterNode& node, ImageAttribute& input, ImageAttribute& output,
                        ValueAttribute<int>& filter, ValueAttribute<int>& queueIndex)
    {
        node.setAttribute(0, &input);
        node.setAttribute(1, &output);
        node.setAttribute(2, &filter);
        node.setAttribute(3, &queueIndex);
    }
};

TEST_F(GaussFilterNodeTest, WeightsAndTheirTextForSmallRadii)
{
    EXPECT_EQ(GaussFilterNode::weightsText(0), "__constant float filterWeights[ 1 ] =\n{\n1.0f\n};\n");
    EXPECT_EQ(GaussFilterNode::weightsText(1),
              "__constant float filterWeights[ 3 ] =\n{\n0.157669f,\n0.684662f,\n0.157669f\n};\n");
    EXPECT_EQ(GaussFilterNode::weightsText(2),
              "__constant float filterWeights[ 5 ] =\n{\n0.0346615f,\n0.238962f,\n"
              "0.452753f,\n0.238962f,\n0.0346615f\n};\n");
    for (int radius = 0; radius < GaussFilterNode::filterCount; ++radius)
    {
        const std::vector<float> w = GaussFilterNode::weights(radius);
        ASSERT_EQ(w.size(), static_cast<size_t>(2 * radius + 1));
        float sum = 0.0f;
        for (size_t t = 0; t < w.size(); ++t)
        {
            sum += w[t];
            EXPECT_NEAR(w[t], w[w.size() - 1 - t], 1e-5f * w[t]) << "symmetric, radius " << radius;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << radius;
    }
}

TEST_F(GaussFilterNodeTest, EveryProgramBuiltAndNoTuningLeavesTheRuntimeChoice)
{
    GaussFilterNode::buildPrograms(sources());
    for (int i = 0; i < GaussFilterNode::filterCount; ++i)
    {
        ASSERT_NE(GaussFilterNode::gaussKernels[i], nullptr) << i;
        EXPECT_EQ(GaussFilterNode::gaussKernels[i]->name(), "gauss1DImage");
        EXPECT_EQ(GaussFilterNode::gaussLocalSizes[i].dimensions, 0u) << i;
    }
}

// The kernel's work-groups share rows, cache row pieces and fall back to direct reads depending on
// the local size; every way must give the reference's values exactly.
TEST_F(GaussFilterNodeTest, BlurEqualsTheHostReferenceExactly)
{
    struct Case
    {
        unsigned int width, height;
        WorkRange local;
        const char* what;
    };
    const std::vector<int> radii{0, 1, 2, 3, 6, 7, 15, 54};
    buildRadii(radii);
    const Case cases[] = {
        {203, 77, WorkRange(),
         "runtime's choice (PoCL: single-row groups share 8-row tiles, the last partial)"},
        {150, 45, WorkRange(), "runtime's choice (PoCL: the second pass in one-column groups of 150 rows)"},
        {37, 23, WorkRange(), "runtime's choice (PoCL: one group covers the image)"},
        {64, 32, WorkRange(8, 4), "groups of 4 rows share tiles"},
        {1024, 16, WorkRange(1024, 1), "results too large for local memory: direct reads"},
    };
    for (const Case& each : cases)
    {
        const cvx::Image picture = randomPicture(each.width, each.height, 5);
        for (const int radius : radii)
        {
            const std::vector<float> w = compiledWeights(radius);
            ASSERT_EQ(w.size(), static_cast<size_t>(2 * radius + 1));
            const WorkRange tuned = GaussFilterNode::gaussLocalSizes[radius];
            GaussFilterNode::gaussLocalSizes[radius] = each.local;
            EXPECT_EQ(largestDifference(blur(picture, radius), gaussPass(gaussPass(picture, w), w)), 0)
                << each.width << "x" << each.height << ", " << each.what << ", radius " << radius;
            GaussFilterNode::gaussLocalSizes[radius] = tuned;
        }
    }
}

TEST_F(GaussFilterNodeTest, IndexOutOfRangeRecordsNothingAndTheIntermediateFollowsTheSize)
{
    buildRadii({4});
    auto input = attributeOf(randomPicture(64, 36, 1));
    ImageAttribute output(environment(), 64, 36);
    ValueAttribute<int> filter, queueIndex;
    GaussFilterNode node(environment());
    connect(node, *input, output, filter, queueIndex);
    for (const int outside : {55, -1})
    {
        filter.value = outside;
        node.process();
        EXPECT_TRUE(queue(0).items.empty()) << outside;
    }
    filter.value = 4;
    node.process();
    ASSERT_EQ(queue(0).items.size(), 2u);
    auto* first = dynamic_cast<OClKernel*>(queue(0).items[0].get());
    auto* second = dynamic_cast<OClKernel*>(queue(0).items[1].get());
    EXPECT_EQ(first->global.sizes[0], 64u);
    EXPECT_EQ(first->global.sizes[1], 36u);
    EXPECT_EQ(second->global.sizes[0], 36u);
    EXPECT_EQ(second->global.sizes[1], 64u);
    cvx::cl::Image2D* made = node.intermediate.get();
    EXPECT_EQ(made->width(), 36u);
    EXPECT_EQ(made->height(), 64u);
    run();
    node.process();
    EXPECT_EQ(node.intermediate.get(), made) << "same size: the intermediate image stays";
    run();
    auto other = attributeOf(randomPicture(20, 10, 2));
    ImageAttribute otherOutput(environment(), 20, 10);
    node.setAttribute(0, other.get());
    node.setAttribute(1, &otherOutput);
    node.process();
    EXPECT_EQ(node.intermediate->width(), 10u);
    EXPECT_EQ(node.intermediate->height(), 20u);
    run();
}

// The working image is the scene's too: a node on a large picture charges the run's budget for it
// before it is made, keeps it charged while it lives and is refused past the bound.
TEST_F(GaussFilterNodeTest, TheIntermediateIsChargedToTheRunsBudgetWhileTheNodeLives)
{
    buildRadii({4});
    QXE::MemoryBudget& budget = environment().budget();
    auto input = attributeOf(randomPicture(64, 36, 1));
    ImageAttribute output(environment(), 64, 36);
    ValueAttribute<int> filter, queueIndex;
    filter.value = 4;
    const unsigned long long before = budget.used();
    {
        GaussFilterNode node(environment());
        connect(node, *input, output, filter, queueIndex);
        node.process();
        run();
        EXPECT_EQ(budget.used(), before + 64 * 36 * 4) << "the launches went with the queue's items";
    }
    EXPECT_EQ(budget.used(), before) << "given back with the node";

    const unsigned long long limit = budget.limit;
    budget.limit = budget.used() + 64 * 36 * 4 - 1;
    GaussFilterNode refused(environment());
    connect(refused, *input, output, filter, queueIndex);
    try
    {
        refused.process();
        ADD_FAILURE() << "a working image past the bound was made";
    }
    catch (const QXE::RunStop& stop)
    {
        EXPECT_NE(stop.text.find("gaussFilter working image 36 x 64 needs 9216 bytes"), std::string::npos)
            << stop.text;
    }
    budget.limit = limit;
    EXPECT_EQ(refused.intermediate, nullptr);
    EXPECT_TRUE(queue(0).items.empty());
    EXPECT_EQ(budget.used(), before);
}

// Tuning as on a GPU: the candidates are measured on the profiling queue; launches whose size the
// tuned local size does not divide leave it to the runtime, and both still filter right.
TEST_F(GaussFilterNodeTest, TuningMeasuresCandidatesAndTheNodeStillFiltersRight)
{
    cvx::cl::setTreatCpuAsNonCpu(true);
    ImageAttribute source(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);
    ImageAttribute destination(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);
    const int radius = 2;
    buildRadii({radius});
    const WorkRange best = GaussFilterNode::tuneKernel(environment(), *GaussFilterNode::gaussKernels[radius],
                                                       source.image(), destination.image());
    cvx::cl::setTreatCpuAsNonCpu(false);
    EXPECT_TRUE(queue(1).items.empty());
    if (best.dimensions == 2)
    {
        EXPECT_GE(best.sizes[0] * best.sizes[1], 32u);
        EXPECT_LE(best.sizes[0] * best.sizes[1], 256u);
    }
    // Force a local size that divides 64 x 32 but not 37 x 23.
    GaussFilterNode::gaussLocalSizes[radius] = WorkRange(8, 4);
    const std::vector<float> w = GaussFilterNode::weights(radius);
    for (const auto& size : {std::pair<unsigned, unsigned>{64, 32}, std::pair<unsigned, unsigned>{37, 23}})
    {
        const cvx::Image picture = randomPicture(size.first, size.second, 9);
        EXPECT_LE(largestDifference(blur(picture, radius), gaussPass(gaussPass(picture, w), w)), 1)
            << size.first << "x" << size.second;
    }
    GaussFilterNode::gaussLocalSizes[radius] = best;
}

// The Gaussian warm-up's tuning of a kernel with the node's two image arguments that does nothing,
// on the profiling queue of a run of the case's own.
class GaussTuningTest : public MorlundEnvironmentTest
{
protected:
    void SetUp() override
    {
        MorlundEnvironmentTest::SetUp();
        environment().addQueue(true);
    }
    void TearDown() override
    {
        cvx::setCandidateTimingObserver({});
        MorlundEnvironmentTest::TearDown();
    }
};

// Fails when the queue enqueues it, having cancelled the run first when asked.
struct FailingItem : QueueItem
{
    FailingItem(std::atomic<bool>& cancelled, bool cancel) : cancelled(&cancelled), cancel(cancel) {}
    void execute() override
    {
        if (cancel)
            *cancelled = true;
        CVX_CL_CHECK(CL_OUT_OF_RESOURCES);
    }
    std::atomic<bool>* cancelled;
    bool cancel;
};

// A candidate that fails is reported as itself, never taken for a cancel that leaves the runtime's
// choice in place: one the runtime refuses to enqueue, a failure in the timed batch (whose launches'
// events were read though never made), and a failure followed by the run's cancel before the drain
// (whose "not all ran" was taken for the cancel alone).
TEST_F(GaussTuningTest, AFailedCandidateIsReportedAsItselfNeverAsACancel)
{
    const cvx::cl::Program program(
        context(), "",
        {"kernel void blur(read_only image2d_t in, write_only image2d_t out) {}\n"
         "kernel void unset(read_only image2d_t in, write_only image2d_t out, int unset) {}\n"});
    ImageAttribute source(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);
    ImageAttribute destination(environment(), GaussFilterNode::tuningSide, GaussFilterNode::tuningSide);
    const struct
    {
        const char* what;
        const char* kernel;
        bool failTimedBatch;
        bool cancel;
        const char* error;
    } cases[] = {
        {"a candidate the runtime refuses", "unset", false, false, "CL_INVALID_KERNEL_ARGS"},
        {"a failure in the timed batch", "blur", true, false, "CL_OUT_OF_RESOURCES"},
        {"a failure, then the cancel", "blur", true, true, "CL_OUT_OF_RESOURCES"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cancelled = false;
        OClQueue& queue = *environment().queue(1);
        queue.flushError.clear();
        cvx::setCandidateTimingObserver(
            [&](std::size_t, cvx::CandidateTiming point)
            {
                if (c.failTimedBatch && point == cvx::CandidateTiming::starts)
                    queue.items.push_back(std::make_unique<FailingItem>(cancelled, c.cancel));
            });
        std::string error = "none";
        try
        {
            GaussFilterNode::tuneKernel(environment(), program.kernel(c.kernel), source.image(),
                                        destination.image());
        }
        catch (...)
        {
            error = cvx::cl::currentExceptionText();
        }
        cvx::setCandidateTimingObserver({});
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(queue.items.empty());
    }
}

} // namespace
