// A launch the runtime refuses inside a run surfaces as cvx::cl::Exception, whatever the
// primitive and path. The refusal is real: the primitive's queue is swapped for one of another
// context, so every argument is accepted and every enqueue fails.
#include "cvx/cl/Base.h"
#include "tests/cl_zarvex/RTM_BVHBuild.h"
#include "tests/cl_zarvex/RTM_Radix_INT.h"
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/RTM_Scan_INTSUM.h"
#include "tests/cl_zarvex/RTM_SegScan_AABB.h"
#include "tests/cl_zarvex/RTM_SegScan_INTSUM.h"
#include "tests/cl_zarvex/test/PrimitiveTestSupport.h"

#include <functional>

using rtmtest::Device;
using rtmtest::Path;

namespace
{

constexpr int count = 1000;

// Gives each test a second context and a queue on it. A test swaps that queue into a primitive
// just for the run that has to fail.
class FailedEnqueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        cvx::cl::Context& context = Device::instance().context();
        // Same platform and devices as the real context, so the queue is valid in itself and only
        // its context differs from that of the buffers and kernels.
        otherContext = std::make_unique<cvx::cl::Context>(context.platform(), context.devices(),
                                                          std::vector<cl_context_properties>());
        otherContext->create();
        otherQueue = std::make_unique<cvx::cl::CommandQueue>(*otherContext, otherContext->device(0));
    }

    // Runs the primitive on the other context's queue, then gives it its own queue back.
    template <class Primitive> void expectRunThrows(Primitive& primitive, const char* what)
    {
        // The primitive is only borrowed by reference, while otherQueue dies with the fixture.
        // Without the restore below, the primitive would keep a dangling queue pointer.
        cvx::cl::CommandQueue* own = primitive.queue;
        primitive.queue = otherQueue.get();
        // EXPECT_THROW records a failure and carries on, so the queue is restored and the buffers
        // released even when nothing is thrown.
        EXPECT_THROW(primitive.run(), cvx::cl::Exception) << what;
        primitive.queue = own;
        primitive.releaseBuffers();
    }

    // Declared before the queue, so it is destroyed after it; the queue is built on this context.
    std::unique_ptr<cvx::cl::Context> otherContext;
    std::unique_ptr<cvx::cl::CommandQueue> otherQueue;
};

TEST_F(FailedEnqueueTest, EveryPrimitiveThrowsOnBothPaths)
{
    Device& device = Device::instance();
    // No launch gets to run on these buffers, so their sizes matter here and their contents do
    // not.
    auto boxes = device.upload(std::vector<rtm::AABB>(count));
    auto box = device.upload(std::vector<rtm::AABB>(1));
    auto ints = device.upload(std::vector<int32_t>(count, 1));
    auto flags = device.upload(std::vector<int32_t>(count, 0));
    auto pairs = device.upload(std::vector<rtm::KeyValue>(count));
    // The sort takes the address of a buffer pointer, so it needs a named variable that lives
    // through every run in the loop.
    cvx::cl::Buffer* pairSlot = pairs.get();

    for (Path path : {Path::Task, Path::Blocks})
    {
        SCOPED_TRACE(rtmtest::pathName(path));
        auto& reduction = device.primitive<RTM_Reduction_AABB>(path);
        // Each primitive goes through the same order: resize to the count and group size, bind the
        // buffers, then run.
        reduction.resize(count, rtmtest::groupSize);
        reduction.setBuffers(boxes.get(), box.get());
        expectRunThrows(reduction, "reduction");

        auto& scan = device.primitive<RTM_Scan_INTSUM>(path);
        scan.resize(count, rtmtest::groupSize);
        scan.setBuffers(ints.get(), nullptr, nullptr);
        expectRunThrows(scan, "scan");

        auto& sums = device.primitive<RTM_SegScan_INTSUM>(path);
        sums.resize(count, rtmtest::groupSize);
        sums.setBuffers(ints.get(), flags.get());
        expectRunThrows(sums, "segmented sums");

        auto& unions = device.primitive<RTM_SegScan_AABB>(path);
        unions.resize(count, rtmtest::groupSize);
        unions.setBuffers(boxes.get(), flags.get());
        expectRunThrows(unions, "segmented unions");

        auto& sort = device.primitive<RTM_Radix_INT>(path);
        sort.resize(count, rtmtest::groupSize);
        sort.setBuffers(&pairSlot, nullptr);
        expectRunThrows(sort, "radix sort");
    }
}

TEST_F(FailedEnqueueTest, BVHBuildThrowsAtItsOwnFirstLaunch)
{
    Device& device = Device::instance();
    auto& bvh = device.primitive<RTM_BVHBuild>(Path::Task);
    auto bounds = device.upload(std::vector<rtm::AABB>(1));
    // 48 bytes for each triangle, 48,000 in all. The points take as much, as twelve floats each,
    // and the centroids four floats each.
    auto triangles = device.upload(std::vector<uint8_t>(count * 48));
    auto points = device.upload(std::vector<float>(count * 12));
    auto boxes = device.upload(std::vector<rtm::AABB>(count));
    auto centroids = device.upload(std::vector<float>(count * 4));
    bvh.resize(count, rtmtest::groupSize);
    bvh.setBuffers(bounds.get(), 0, triangles.get(), points.get(), boxes.get(), centroids.get());
    // The helper swaps only the queue member of the build itself.
    expectRunThrows(bvh, "BVH build");
}

TEST_F(FailedEnqueueTest, ScansCompiledForAnotherWorkGroupSizeThrow)
{
    // The block kernels require the work-group size they are compiled for.
    Device& device = Device::instance();
    auto ints = device.upload(std::vector<int32_t>(count, 1));
    auto flags = device.upload(std::vector<int32_t>(count, 0));
    auto& scan = device.primitive<RTM_Scan_INTSUM>(Path::Blocks);
    // Here the primitive keeps its own queue, so the halved group size is what gets the launch
    // refused. Only the block path is tested.
    scan.resize(count, rtmtest::groupSize / 2);
    scan.setBuffers(ints.get(), nullptr, nullptr);
    // Not an ASSERT, so the buffers are released and the segmented scan is still tried if this run
    // does not throw.
    EXPECT_THROW(scan.run(), cvx::cl::Exception);
    scan.releaseBuffers();
    auto& sums = device.primitive<RTM_SegScan_INTSUM>(Path::Blocks);
    sums.resize(count, rtmtest::groupSize / 2);
    sums.setBuffers(ints.get(), flags.get());
    EXPECT_THROW(sums.run(), cvx::cl::Exception);
    sums.releaseBuffers();
    // A refused launch must leave the shared queue usable. Waiting here also means nothing still
    // queued can be using ints and flags when they go out of scope.
    ASSERT_EQ(device.queue().finish(), CL_SUCCESS);
}

} // namespace
