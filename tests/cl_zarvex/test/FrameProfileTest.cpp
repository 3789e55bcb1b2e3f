#include "tests/cl_zarvex/FrameProfile.h"

#include <gtest/gtest.h>

namespace
{

FrameProfile::Launch launch(const char* kernel, std::uint64_t start, std::uint64_t end)
{
    return {kernel, start, end};
}

const FrameProfile::Total* find(const std::vector<FrameProfile::Total>& totals, const std::string& name)
{
    for (const FrameProfile::Total& total : totals)
        if (total.name == name)
            return &total;
    return nullptr;
}

} // namespace

// Two frames of the shape renderFrame marks: a stage coming back between the traces adds to its
// first total, launches before the first mark (the warm-up's) are not counted, and the span runs
// from each frame's first start to its last end, gaps included.
TEST(FrameProfileTest, LaunchesAddUpPerStageAndPerKernelOverTheFrames)
{
    FrameProfile profile;
    for (std::uint64_t base : {1000u, 5000u})
    {
        profile.beginFrame();
        profile.beginStage("shading", 1);
        profile.beginStage("trace", 2);
        profile.beginStage("shading", 4);
        profile.takeFrame({launch("tuning", base - 900, base - 800), launch("random", base, base + 10),
                           launch("clear", base + 20, base + 25), launch("intersect", base + 25, base + 125),
                           launch("random", base + 130, base + 140)});
    }
    EXPECT_EQ(profile.frames, 2);
    ASSERT_EQ(profile.stages.size(), 2u);
    EXPECT_EQ(profile.stages[0].name, "shading");
    EXPECT_EQ(profile.stages[0].deviceNs, 2u * 20u);
    EXPECT_EQ(profile.stages[0].launches, 4);
    EXPECT_EQ(profile.stages[1].name, "trace");
    EXPECT_EQ(profile.stages[1].deviceNs, 2u * 105u);
    EXPECT_EQ(profile.stages[1].launches, 4);
    ASSERT_NE(find(profile.kernels, "random"), nullptr);
    EXPECT_EQ(find(profile.kernels, "random")->launches, 4);
    EXPECT_EQ(find(profile.kernels, "tuning"), nullptr);
    EXPECT_EQ(profile.deviceNs, 2u * 125u);
    EXPECT_EQ(profile.spanNs, 2u * 140u);
}

TEST(FrameProfileTest, AFrameWithoutMarksOrWithAStageThatLaunchedNothing)
{
    FrameProfile profile;
    // finish() after the warm-up's tuning: nothing marked, nothing counted.
    profile.takeFrame({launch("intersect", 0, 100)});
    EXPECT_EQ(profile.frames, 0);
    EXPECT_FALSE(profile.hasStages());

    // Marks of an unfinished frame are forgotten by the next frame's start.
    profile.beginStage("stale", 0);
    profile.beginFrame();
    profile.beginStage("mesh update", 0);
    profile.beginStage("sky map", 0);
    profile.takeFrame({launch("generateSkyMap", 10, 30)});
    ASSERT_EQ(profile.stages.size(), 2u);
    EXPECT_EQ(profile.stages[0].name, "mesh update");
    EXPECT_EQ(profile.stages[0].launches, 0);
    EXPECT_EQ(profile.stages[1].deviceNs, 20u);
    EXPECT_FALSE(profile.hasStages());
}

// The lines the benchmark script reads.
TEST(FrameProfileTest, TheReportGivesTheHeadlineThenStagesThenKernels)
{
    FrameProfile profile;
    profile.beginFrame();
    profile.beginStage("filter", 0);
    profile.takeFrame({launch("guidedFilterSAT", 100, 350), launch("guidedFilter", 400, 500)});
    const std::vector<std::string> lines = profile.report();
    const std::vector<std::string> expected = {"frame profile: 1 frames, span 400 ns, kernels 350 ns",
                                               "stage: filter\t350\t2", "kernel: guidedFilterSAT\t250\t1",
                                               "kernel: guidedFilter\t100\t1"};
    EXPECT_EQ(lines, expected);
}
