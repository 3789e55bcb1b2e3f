// The radix sort against std::stable_sort by unsigned key, on the task and the block path of its
// scan.
#include "tests/cl_zarvex/RTM_Radix_INT.h"
#include "tests/cl_zarvex/test/PrimitiveTestSupport.h"

#include <algorithm>
#include <random>
#include <tuple>

using rtmtest::Device;
using rtmtest::Path;

namespace
{

// Each pattern decides which bits of a random word makePairs keeps, so the sort meets full words,
// heavy ties, keys below 2^30 and keys that are negative as int32_t.
enum class Keys
{
    Random32,
    AllEqual,
    Bits30,
    TopBitSet
};

const char* keysName(Keys keys)
{
    switch (keys)
    {
    case Keys::Random32:
        return "Random32";
    case Keys::AllEqual:
        return "AllEqual";
    case Keys::Bits30:
        return "Bits30";
    case Keys::TopBitSet:
        return "TopBitSet";
    }
    return "";
}

// Each case sorts arrays of every size of `sortSizes`.
using SortCase = std::tuple<Path, Keys>;

// The last about as many pairs as the BVH build sorts for a scene of a million triangles.
const int sortSizes[] = {
    1,     3,      rtmtest::groupSize - 1, rtmtest::groupSize + 1, rtmtest::groupSize* rtmtest::groupSize + 1,
    60001, 1000003};

// Pairs whose values number them, so the check sees stability too.
std::vector<rtm::KeyValue> makePairs(int count, Keys keys)
{
    // The seed differs for each size and pattern, since the four patterns fill the step of 4: 3
    // pairs take 12 to 15. A fixed seed repeats the same arrays in each run.
    std::mt19937 random(count * 4 + static_cast<int>(keys));
    std::uniform_int_distribution<uint32_t> word;
    std::vector<rtm::KeyValue> pairs(count);
    for (int i = 0; i < count; ++i)
    {
        uint32_t key = word(random);
        // Bit 31 makes a key negative as int32_t, so a signed comparison would put it first. Above
        // 1000 pairs every third key keeps bit 31 and the low four bits, at most 32 values;
        // 0x2a5a5a5a becomes 0x0000000a there.
        if (keys == Keys::AllEqual)
            key = 0x2a5a5a5a;
        else if (keys == Keys::Bits30)
            key &= (1u << 30) - 1;
        else if (keys == Keys::TopBitSet)
            key |= 1u << 31;
        // Few distinct keys in the larger arrays, so equal keys meet often.
        if (count > 1000 && i % 3 == 0)
            key &= 0x8000000f;
        pairs[i] = {static_cast<int32_t>(key), i};
    }
    return pairs;
}

class RadixSortTest : public testing::TestWithParam<SortCase>
{
};

TEST_P(RadixSortTest, EqualsStableSortByUnsignedKeyInTheCallersBuffer)
{
    const auto [path, keys] = GetParam();
    for (const int count : sortSizes)
    {
        SCOPED_TRACE(testing::Message() << count << " pairs");
        Device& device = Device::instance();
        // The primitive is shared by every size and by the other tests on this path, so each round
        // sizes and binds it anew and releases its buffers at the end.
        RTM_Radix_INT& sort = device.primitive<RTM_Radix_INT>(path);
        const std::vector<rtm::KeyValue> pairs = makePairs(count, keys);
        std::vector<rtm::KeyValue> expected = pairs;
        // The keys are stored signed, so both sides of the comparison are cast: 0x80000001 has to
        // come after 1, not before it.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const rtm::KeyValue& a, const rtm::KeyValue& b)
                         { return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(b.key); });
        auto elements = device.upload(pairs);
        cvx::cl::Buffer* slot = elements.get();

        // Sizing comes before binding, and binding before the run. The null second argument means
        // the caller gives no ping-pong buffer.
        sort.resize(count, rtmtest::groupSize);
        sort.setBuffers(&slot, nullptr);
        sort.run();
        ASSERT_EQ(device.queue().finish(), CL_SUCCESS);

        EXPECT_EQ(slot, elements.get()) << "the slot still points to the caller's buffer";
        const std::vector<rtm::KeyValue> sorted = device.download<rtm::KeyValue>(*elements);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(sorted[i].key, expected[i].key) << "position " << i;
            ASSERT_EQ(sorted[i].value, expected[i].value) << "position " << i;
        }
        sort.releaseBuffers();
        EXPECT_FALSE(sort.ownsTemp);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RadixSortTest,
                         testing::Combine(testing::Values(Path::Task, Path::Blocks),
                                          testing::Values(Keys::Random32, Keys::AllEqual, Keys::Bits30,
                                                          Keys::TopBitSet)),
                         [](const testing::TestParamInfo<SortCase>& info)
                         {
                             // Gives names such as Task_Bits30; GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::string(rtmtest::pathName(std::get<0>(info.param))) + "_" +
                                    keysName(std::get<1>(info.param));
                         });

TEST(RadixSortBuffersTest, UsesTheCallersPingPongBufferAndRunsAgain)
{
    Device& device = Device::instance();
    RTM_Radix_INT& sort = device.primitive<RTM_Radix_INT>(Path::Task);
    // The smallest size at which makePairs thins the keys: 334 of the 1001 share at most 32
    // values, so stability is put to the test.
    const int count = 1001;
    const std::vector<rtm::KeyValue> pairs = makePairs(count, Keys::Random32);
    auto elements = device.upload(pairs);
    auto temp = device.upload(std::vector<rtm::KeyValue>(count));
    cvx::cl::Buffer* slot = elements.get();
    cvx::cl::Buffer* tempSlot = temp.get();

    sort.resize(count, rtmtest::groupSize);
    sort.setBuffers(&slot, &tempSlot);
    EXPECT_FALSE(sort.ownsTemp);
    // keysOut names the second buffer after binding, yet the sorted pairs are read from the first,
    // where the run has to leave them.
    EXPECT_EQ(sort.keysOut, temp.get());
    sort.run();
    ASSERT_EQ(device.queue().finish(), CL_SUCCESS);
    const std::vector<rtm::KeyValue> once = device.download<rtm::KeyValue>(*elements);
    // A second run over sorted input changes nothing: the sort is stable.
    sort.run();
    ASSERT_EQ(device.queue().finish(), CL_SUCCESS);
    const std::vector<rtm::KeyValue> twice = device.download<rtm::KeyValue>(*elements);
    // The primitive outlives this test while both buffers end with it, so its bindings go first;
    // the checks below need only the host copies.
    sort.releaseBuffers();

    EXPECT_EQ(slot, elements.get());
    ASSERT_EQ(once.size(), twice.size());
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(once[i].key, twice[i].key);
        EXPECT_EQ(once[i].value, twice[i].value);
    }
    EXPECT_TRUE(std::is_sorted(once.begin(), once.end(),
                               [](const rtm::KeyValue& a, const rtm::KeyValue& b)
                               { return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(b.key); }));
}

} // namespace
