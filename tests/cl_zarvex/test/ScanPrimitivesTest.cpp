// The reduction, the scan and the segmented scans against the host, on the task path and on the
// block path, across the level boundaries of the block scheme.
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/RTM_Scan_INTSUM.h"
#include "tests/cl_zarvex/RTM_SegScan_AABB.h"
#include "tests/cl_zarvex/RTM_SegScan_INTSUM.h"
#include "tests/cl_zarvex/test/PrimitiveTestSupport.h"
#include "tests/support/MemObjectWatch.h"

#include <CL/cl.h>
#include <chrono>
#include <random>
#include <tuple>

using rtmtest::Device;
using rtmtest::Path;

namespace
{

enum class Data
{
    Random,
    AllEqual,
    // Random values; segments start at the first or the last element of blocks of the block
    // scheme, at consecutive elements across block ends, and at the last element.
    BlockEdges
};

// Each case runs every size of rtmtest::levelSizes.
using Case = std::tuple<Path, Data>;

// The runtime destroys a released buffer once its own threads are done with it: soon, but not at once.
constexpr std::chrono::seconds kDestroyWaitLimit(30);

const char* dataName(Data data)
{
    switch (data)
    {
    case Data::Random:
        return "_Random";
    case Data::AllEqual:
        return "_AllEqual";
    case Data::BlockEdges:
        return "_BlockEdges";
    }
    return "";
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(rtmtest::pathName(std::get<0>(info.param))) + dataName(std::get<1>(info.param));
}

const auto allCases = testing::Combine(testing::Values(Path::Task, Path::Blocks),
                                       testing::Values(Data::Random, Data::AllEqual));
// The segmented scans also meet segment starts on the block boundaries.
const auto segmentCases = testing::Combine(testing::Values(Path::Task, Path::Blocks),
                                           testing::Values(Data::Random, Data::AllEqual, Data::BlockEdges));

std::vector<rtm::AABB> makeBoxes(int count, Data data, std::mt19937& random)
{
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 5.0f);
    std::vector<rtm::AABB> boxes(count);
    for (rtm::AABB& box : boxes)
        for (int axis = 0; axis < 3; ++axis)
        {
            box.minCorner[axis] = data != Data::AllEqual ? position(random) : 1.5f;
            box.maxCorner[axis] = box.minCorner[axis] + (data != Data::AllEqual ? size(random) : 2.0f);
        }
    return boxes;
}

std::vector<int32_t> makeInts(int count, Data data, std::mt19937& random)
{
    std::uniform_int_distribution<int32_t> value(-1000, 1000);
    std::vector<int32_t> values(count, 7);
    if (data != Data::AllEqual)
        for (int32_t& v : values)
            v = value(random);
    return values;
}

// Segment starts rare enough that many segments cross blocks and levels; none for equal data,
// so one segment carries across every level. On block edges: the first element of every third
// block, the last of the block after, and both elements around the end of the block after that,
// so segments of one element, of a whole block and of many blocks meet the block boundaries.
std::vector<int32_t> makeFlags(int count, Data data, std::mt19937& random)
{
    std::vector<int32_t> flags(count, 0);
    if (data == Data::Random)
    {
        std::bernoulli_distribution start(1.0 / 300);
        for (int32_t& flag : flags)
            flag = start(random) ? 1 : 0;
    }
    if (data == Data::BlockEdges)
    {
        const int g = rtmtest::groupSize;
        for (int block = 0; block * g < count; ++block)
        {
            const int first = block * g;
            if (block % 3 == 0)
                flags[first] = 1;
            else if (block % 3 == 1)
                flags[std::min(first + g - 1, count - 1)] = 1;
            else if (first + g < count)
                flags[first + g - 1] = flags[first + g] = 1;
        }
        flags[count - 1] = 1;
    }
    return flags;
}

class ReductionTest : public testing::TestWithParam<Case>
{
};

TEST_P(ReductionTest, EqualsTheUnionOfAllBoxes)
{
    const auto [path, data] = GetParam();
    for (const int count : rtmtest::levelSizes())
    {
        SCOPED_TRACE(testing::Message() << count << " elements");
        Device& device = Device::instance();
        RTM_Reduction_AABB* reduction = &device.primitive<RTM_Reduction_AABB>(path);
        std::mt19937 random(count);
        const std::vector<rtm::AABB> boxes = makeBoxes(count, data, random);
        auto input = device.upload(boxes);
        auto output = device.upload(std::vector<rtm::AABB>(1));

        reduction->resize(count, rtmtest::groupSize);
        reduction->setBuffers(input.get(), output.get());
        reduction->run();
        ASSERT_EQ(device.queue().finish(), CL_SUCCESS);

        rtm::AABB expected = boxes[0];
        for (const rtm::AABB& box : boxes)
            expected = rtmtest::unite(expected, box);
        EXPECT_EQ(device.download<rtm::AABB>(*output)[0], expected);
        EXPECT_EQ(device.download<rtm::AABB>(*input), boxes) << "the input is left as it was";
        reduction->releaseBuffers();
        EXPECT_EQ(reduction->count, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReductionTest, allCases, caseName);

// How the scan is bound: into an output buffer or in place, with the caller's total or its own.
struct ScanBinding
{
    bool intoOutput;
    bool callersTotal;
};

class ScanTest : public testing::TestWithParam<Case>
{
protected:
    // The scan never releases a total the caller gave it, and keeps no reference to it either. The
    // runtime holds a buffer that commands used until its own threads let it go, so whether a
    // release dropped the last reference shows only later; a total no command has used goes with
    // the release that drops its last reference, at once. So one is bound and released with the
    // scan's buffers: it must stay, and go when the caller lets it go.
    static void expectCallersTotalKept(RTM_Scan_INTSUM& scan, int count, cvx::cl::Buffer* input,
                                       cvx::cl::Buffer* output)
    {
        auto unused = std::make_unique<cvx::cl::Buffer>(Device::instance().context(), CL_MEM_READ_WRITE,
                                                        sizeof(int32_t));
        MemObjectWatch watch;
        ASSERT_TRUE(watch.watch(unused->handle()));
        scan.resize(count, rtmtest::groupSize);
        scan.setBuffers(input, output, unused.get());
        scan.releaseBuffers();
        EXPECT_EQ(watch.destroyed(), 0) << "the caller's total is never released by the scan";
        if (watch.destroyed() != 0)
        {
            // Released already: its wrapper must not release it again.
            (void)unused.release();
            return;
        }
        unused.reset();
        EXPECT_TRUE(watch.waitAllDestroyed(kDestroyWaitLimit)) << "gone once the caller lets it go";
    }
};

TEST_P(ScanTest, EqualsTheHostPrefixSumAndTotalInEveryBinding)
{
    const auto [path, data] = GetParam();
    for (const int count : rtmtest::levelSizes())
    {
        SCOPED_TRACE(testing::Message() << count << " elements");
        Device& device = Device::instance();
        RTM_Scan_INTSUM* scan = &device.primitive<RTM_Scan_INTSUM>(path);
        std::mt19937 random(count);
        const std::vector<int32_t> values = makeInts(count, data, random);
        std::vector<int32_t> expected(count);
        int32_t sum = 0;
        for (int i = 0; i < count; ++i)
            expected[i] = sum += values[i];

        for (const ScanBinding binding : {ScanBinding{false, false}, ScanBinding{false, true},
                                          ScanBinding{true, false}, ScanBinding{true, true}})
        {
            SCOPED_TRACE(testing::Message() << "into output " << binding.intoOutput << ", caller's total "
                                            << binding.callersTotal);
            auto input = device.upload(values);
            auto output = device.upload(std::vector<int32_t>(count, -1));
            auto total = device.upload(std::vector<int32_t>(1, -1));

            scan->resize(count, rtmtest::groupSize);
            scan->setBuffers(input.get(), binding.intoOutput ? output.get() : nullptr,
                             binding.callersTotal ? total.get() : nullptr);
            scan->run();
            ASSERT_EQ(device.queue().finish(), CL_SUCCESS);

            const cvx::cl::Buffer& scanned = binding.intoOutput ? *output : *input;
            EXPECT_EQ(device.download<int32_t>(scanned), expected);
            if (binding.intoOutput)
            {
                EXPECT_EQ(device.download<int32_t>(*input), values) << "an output scan leaves its input";
            }
            const cvx::cl::Buffer& totalBuffer =
                binding.callersTotal ? *total : *scan->levelBuffers[scan->levelCount];
            EXPECT_EQ(device.download<int32_t>(totalBuffer)[0], sum);

            scan->releaseBuffers();
            EXPECT_FALSE(scan->inPlace);
            EXPECT_FALSE(scan->externalTotal);
            if (binding.callersTotal)
                expectCallersTotalKept(*scan, count, input.get(),
                                       binding.intoOutput ? output.get() : nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScanTest, allCases, caseName);

class SegScanTest : public testing::TestWithParam<Case>
{
};

TEST_P(SegScanTest, SumsEqualTheHostPerSegmentSums)
{
    const auto [path, data] = GetParam();
    for (const int count : rtmtest::levelSizes())
    {
        SCOPED_TRACE(testing::Message() << count << " elements");
        Device& device = Device::instance();
        RTM_SegScan_INTSUM* segScan = &device.primitive<RTM_SegScan_INTSUM>(path);
        std::mt19937 random(count);
        const std::vector<int32_t> values = makeInts(count, data, random);
        const std::vector<int32_t> flags = makeFlags(count, data, random);
        std::vector<int32_t> expected(count);
        for (int i = 0; i < count; ++i)
            expected[i] = i == 0 || flags[i] ? values[i] : expected[i - 1] + values[i];
        auto valueBuffer = device.upload(values);
        auto flagBuffer = device.upload(flags);

        segScan->resize(count, rtmtest::groupSize);
        segScan->setBuffers(valueBuffer.get(), flagBuffer.get());
        segScan->run();
        ASSERT_EQ(device.queue().finish(), CL_SUCCESS);

        EXPECT_EQ(device.download<int32_t>(*valueBuffer), expected);
        EXPECT_EQ(device.download<int32_t>(*flagBuffer), flags);
        segScan->releaseBuffers();
    }
}

TEST_P(SegScanTest, BoxesEqualTheHostPerSegmentUnions)
{
    const auto [path, data] = GetParam();
    for (const int count : rtmtest::levelSizes())
    {
        SCOPED_TRACE(testing::Message() << count << " elements");
        Device& device = Device::instance();
        RTM_SegScan_AABB* segScan = &device.primitive<RTM_SegScan_AABB>(path);
        std::mt19937 random(count);
        const std::vector<rtm::AABB> boxes = makeBoxes(count, data, random);
        const std::vector<int32_t> flags = makeFlags(count, data, random);
        std::vector<rtm::AABB> expected(count);
        for (int i = 0; i < count; ++i)
            expected[i] = i == 0 || flags[i] ? boxes[i] : rtmtest::unite(expected[i - 1], boxes[i]);
        auto valueBuffer = device.upload(boxes);
        auto flagBuffer = device.upload(flags);

        segScan->resize(count, rtmtest::groupSize);
        segScan->setBuffers(valueBuffer.get(), flagBuffer.get());
        segScan->run();
        ASSERT_EQ(device.queue().finish(), CL_SUCCESS);

        const std::vector<rtm::AABB> scanned = device.download<rtm::AABB>(*valueBuffer);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(scanned[i], expected[i]) << "element " << i;
        segScan->releaseBuffers();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SegScanTest, segmentCases, caseName);

TEST(LevelSchemeTest, CountsAndGlobalSizesFollowTheWorkGroupSize)
{
    struct Row
    {
        int count;
        std::vector<int> counts;
        std::vector<int> globalSizes;
    };
    const Row rows[] = {
        {1, {1}, {128}},
        {128, {128}, {128}},
        {129, {129, 2}, {256, 128}},
        {100000, {100000, 782, 7}, {100096, 896, 128}},
    };
    for (const Row& row : rows)
    {
        const rtm::Levels levels = rtm::computeLevels(row.count, rtmtest::groupSize);
        EXPECT_EQ(levels.levelCount, static_cast<int>(row.counts.size())) << row.count;
        EXPECT_EQ(levels.counts, row.counts) << row.count;
        EXPECT_EQ(levels.globalSizes, row.globalSizes) << row.count;
    }
    EXPECT_EQ(rtm::computeLevels(0, rtmtest::groupSize).levelCount, 0);
}

TEST(PrimitiveLifecycleTest, SetBuffersBeforeResizeChangesNothing)
{
    Device& device = Device::instance();
    auto scan = device.build<RTM_Scan_INTSUM>(Path::Task);
    auto values = device.upload(std::vector<int32_t>{1, 2, 3});
    scan->setBuffers(values.get(), nullptr, nullptr);
    scan->run();
    ASSERT_EQ(device.queue().finish(), CL_SUCCESS);
    EXPECT_EQ(scan->input, nullptr);
    EXPECT_FALSE(scan->inPlace);
    EXPECT_EQ(device.download<int32_t>(*values), (std::vector<int32_t>{1, 2, 3}));
}

} // namespace
