/*
 * Builds a bounding volume hierarchy over a set of triangles entirely through launches on a
 * command queue. build loads the kernels and creates the sort and the three scans, resize fixes
 * the counts, setBuffers allocates the working buffers and wires them into those primitives, and
 * run enqueues the steps, each feeding the next through shared device buffers. The calls have to
 * come in that order, and the buffers have to be released before the program, because
 * releaseProgram destroys the primitives that releaseBuffers calls.
 */
#include "tests/cl_zarvex/RTM_BVHBuild.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_zarvex/RTM_Types.h"

#include <cstdint>

namespace
{

// The builder's own kernels run in work-groups of this size, whatever the primitives use.
constexpr int builderGroupSize = 128;
constexpr size_t intBytes = sizeof(int32_t);

} // namespace

RTM_BVHBuild::RTM_BVHBuild() = default;

RTM_BVHBuild::~RTM_BVHBuild() = default;

void RTM_BVHBuild::build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue,
                         bool binary)
{
    // The builder's kernels come from one program; the sort and the scans below build their own on
    // the same context and queue.
    buildProgram(deviceIndex, context, queue, binary, {"src_cl/desktop/rt_qxe/rtm_bvhbuild.cl"}, "");
    clearToOnesKernel = kernel("clearToOnes");
    mortonPairsKernel = kernel("calculateMortonPairs");
    sortTrianglesKernel = kernel("sortTrianglesWithMorton");
    mortonBordersKernel = kernel("writeMortonBorders");
    leafNodesKernel = kernel("writeLeafNodes");
    nodesKernel = kernel("buildBVHNodesKarras");
    boxesTaskKernel = kernel("buildBVHAABBsKarras");
    boxesLevelKernel = kernel("buildBVHAABBsCollapse");
    radixSort = std::make_unique<RTM_Radix_INT>();
    radixSort->build(deviceIndex, context, queue, binary);
    leafScan = std::make_unique<RTM_Scan_INTSUM>();
    leafScan->build(deviceIndex, context, queue, binary);
    rankScan = std::make_unique<RTM_SegScan_INTSUM>();
    rankScan->build(deviceIndex, context, queue, binary);
    boxScan = std::make_unique<RTM_SegScan_AABB>();
    boxScan->build(deviceIndex, context, queue, binary);
}

void RTM_BVHBuild::resize(int count, int workGroupSize)
{
    this->count = count;
    this->workGroupSize = workGroupSize;
    radixSort->resize(count, workGroupSize);
    leafScan->resize(count, workGroupSize);
    rankScan->resize(count, workGroupSize);
    boxScan->resize(count, workGroupSize);
    // A binary tree with one leaf per triangle is the largest case: 5 triangles give 4 internal
    // nodes and 9 nodes in all. Equal codes share a leaf, so a run may use fewer. A count of 0
    // makes these values negative, which is why setBuffers and run return early for it.
    internalCount = count - 1;
    leafCount = count;
    nodeCount = 2 * count - 1;
}

void RTM_BVHBuild::setBuffers(cvx::cl::Buffer* sceneBounds, int firstTriangle, cvx::cl::Buffer* triangles,
                              cvx::cl::Buffer* points, cvx::cl::Buffer* triangleBoxes,
                              cvx::cl::Buffer* triangleCentroids)
{
    if (count == 0)
        return;
    // These five stay the caller's property and are kept as plain pointers, so they must outlive
    // every run that uses them.
    this->sceneBounds = sceneBounds;
    this->firstTriangle = firstTriangle;
    this->triangles = triangles;
    this->points = points;
    this->triangleBoxes = triangleBoxes;
    this->triangleCentroids = triangleCentroids;
    const size_t n = static_cast<size_t>(count);
    mortonPairs = newBuffer(n * sizeof(rtm::KeyValue));
    segmentFlags = newBuffer(n * intBytes);
    uniqueFlags = newBuffer(n * intBytes);
    leafCodes = newBuffer(n * intBytes);
    leafIndices = newBuffer(n * intBytes);
    segmentRanks = newBuffer(n * intBytes);
    uniqueCountBuffer = newBuffer(intBytes);
    nodeBoxes = newBuffer(nodeCount * sizeof(rtm::AABB));
    nodes = newBuffer(nodeCount * sizeof(rtm::BVHNode));
    const rtm::BVHNode zero{};
    // Only the first node's record is written here, once per allocation and not once per run.
    CVX_CL_CHECK(queue->writeBufferRange(*nodes, true, 0, sizeof(zero), &zero));
    mortonPairsSlot = mortonPairs.get();
    radixSort->setBuffers(&mortonPairsSlot, nullptr);
    leafScan->setBuffers(uniqueFlags.get(), leafIndices.get(), uniqueCountBuffer.get());
    rankScan->setBuffers(segmentRanks.get(), segmentFlags.get());
    boxScan->setBuffers(triangleBoxes, segmentFlags.get());
}

void RTM_BVHBuild::run()
{
    if (count == 0)
        return;
    const size_t n = static_cast<size_t>(count);
    // OpenCL 1.x wants the global size to be a multiple of the group size: 300 triangles launch
    // 384 work-items. The global size then no longer tells the real count, so the kernels get it
    // as an argument.
    const size_t leafGlobal = static_cast<size_t>(rtm::roundUp(count, builderGroupSize));
    const size_t internalGlobal = static_cast<size_t>(rtm::roundUp(internalCount, builderGroupSize));
    const int cells = 1 << mortonBits;

    // Codes and their order.
    launch(*mortonPairsKernel,
           cvx::cl::KernelArgs(*mortonPairsKernel)
               .arg(count)
               .arg(cells)
               .arg(sceneBounds)
               .arg(triangleCentroids)
               .arg(mortonPairs.get()),
           leafGlobal, builderGroupSize);
    radixSort->run();
    // Has to follow the sort, whose pairs give the new triangle order.
    launch(*sortTrianglesKernel,
           cvx::cl::KernelArgs(*sortTrianglesKernel)
               .arg(count)
               .arg(firstTriangle)
               .arg(mortonPairs.get())
               .arg(points)
               .arg(triangles)
               .arg(triangleBoxes),
           leafGlobal, builderGroupSize);

    // Runs of equal codes become leaves.
    launch(*mortonBordersKernel,
           cvx::cl::KernelArgs(*mortonBordersKernel)
               .arg(count)
               .arg(mortonPairs.get())
               .arg(segmentFlags.get())
               .arg(uniqueFlags.get()),
           leafGlobal, builderGroupSize);
    // The segmented sum gets no separate output buffer, so the ones have to be written afresh
    // before each run's scan.
    launch(*clearToOnesKernel, cvx::cl::KernelArgs(*clearToOnesKernel).arg(segmentRanks.get()), n, 0);
    // The number of distinct codes goes into uniqueCountBuffer and is not read back. The host
    // therefore sizes the later launches for the worst case, and the kernels take the real number
    // from that buffer.
    leafScan->run();
    rankScan->run();
    boxScan->run();
    launch(*leafNodesKernel,
           cvx::cl::KernelArgs(*leafNodesKernel)
               .arg(internalCount)
               .arg(mortonPairs.get())
               .arg(uniqueFlags.get())
               .arg(leafIndices.get())
               .arg(segmentRanks.get())
               .arg(triangleBoxes)
               .arg(nodeBoxes.get())
               .arg(nodes.get())
               .arg(leafCodes.get()),
           n, 0);

    // A single triangle's leaf is the whole tree: there is no internal node to launch over.
    if (internalCount == 0)
        return;
    launch(*nodesKernel,
           cvx::cl::KernelArgs(*nodesKernel)
               .arg(leafCodes.get())
               .arg(uniqueCountBuffer.get())
               .arg(nodes.get())
               .arg(internalCount),
           internalGlobal, builderGroupSize);
    // Goes from the deepest level up to the root, because a node's box encloses its children's
    // boxes and those must be finished first. The host does not know the tree's depth, so every
    // level is launched, each time over all possible internal nodes.
    for (int level = rtm::maxLevel; level >= 0; --level)
        launch(*boxesLevelKernel,
               cvx::cl::KernelArgs(*boxesLevelKernel)
                   .arg(level)
                   .arg(uniqueCountBuffer.get())
                   .arg(nodeBoxes.get())
                   .arg(nodes.get()),
               internalGlobal, builderGroupSize);
}

// Needs the primitives from build. With the count at 0, run does nothing until the next resize;
// setBuffers must follow that resize, since the buffers are gone.
void RTM_BVHBuild::releaseBuffers()
{
    count = 0;
    workGroupSize = 0;
    sceneBounds = triangles = points = triangleBoxes = triangleCentroids = nullptr;
    mortonPairsSlot = nullptr;
    mortonPairs.reset();
    segmentFlags.reset();
    uniqueFlags.reset();
    leafCodes.reset();
    leafIndices.reset();
    segmentRanks.reset();
    uniqueCountBuffer.reset();
    nodeBoxes.reset();
    nodes.reset();
    radixSort->releaseBuffers();
    leafScan->releaseBuffers();
    rankScan->releaseBuffers();
    boxScan->releaseBuffers();
}

void RTM_BVHBuild::releaseProgram()
{
    // The checks allow this call before build or a second time, when the primitives do not exist.
    if (radixSort)
        radixSort->releaseProgram();
    if (leafScan)
        leafScan->releaseProgram();
    if (rankScan)
        rankScan->releaseProgram();
    if (boxScan)
        boxScan->releaseProgram();
    radixSort.reset();
    leafScan.reset();
    rankScan.reset();
    boxScan.reset();
    forgetProgram({&clearToOnesKernel, &mortonPairsKernel, &sortTrianglesKernel, &mortonBordersKernel,
                   &leafNodesKernel, &nodesKernel, &boxesTaskKernel, &boxesLevelKernel});
}
