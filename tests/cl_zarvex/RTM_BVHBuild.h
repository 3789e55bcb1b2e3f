#pragma once

#include "tests/cl_zarvex/RTM_Radix_INT.h"
#include "tests/cl_zarvex/RTM_Scan_INTSUM.h"
#include "tests/cl_zarvex/RTM_SegScan_AABB.h"
#include "tests/cl_zarvex/RTM_SegScan_INTSUM.h"

// Rebuilds the BVH over the dynamic triangles on the device every frame: Morton codes of the
// centroids, radix sort, one leaf per run of equal codes, Karras's internal nodes over the
// distinct codes, then the internal boxes level by level. Node layout: RTM_Types.h.
class RTM_BVHBuild : public RTM_Primitive
{
public:
    RTM_BVHBuild();
    ~RTM_BVHBuild();

    void build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary);
    void resize(int count, int workGroupSize);
    // The caller's buffers; triangleBoxes is overwritten by every run. Does nothing while unsized.
    void setBuffers(cvx::cl::Buffer* sceneBounds, int firstTriangle, cvx::cl::Buffer* triangles,
                    cvx::cl::Buffer* points, cvx::cl::Buffer* triangleBoxes,
                    cvx::cl::Buffer* triangleCentroids);
    // Enqueues the build without waiting.
    void run();
    void releaseBuffers();
    void releaseProgram();

    int firstTriangle = 0;
    int mortonBits = 10;
    int nodeCount = 0;
    int internalCount = 0;
    int leafCount = 0;
    cvx::cl::Kernel* clearToOnesKernel = nullptr;
    cvx::cl::Kernel* mortonPairsKernel = nullptr;
    cvx::cl::Kernel* sortTrianglesKernel = nullptr;
    cvx::cl::Kernel* mortonBordersKernel = nullptr;
    cvx::cl::Kernel* leafNodesKernel = nullptr;
    cvx::cl::Kernel* nodesKernel = nullptr;
    // Looked up so the program is known complete; the build runs the per-level box kernel.
    cvx::cl::Kernel* boxesTaskKernel = nullptr;
    cvx::cl::Kernel* boxesLevelKernel = nullptr;
    cvx::cl::Buffer* sceneBounds = nullptr;
    cvx::cl::Buffer* triangles = nullptr;
    cvx::cl::Buffer* points = nullptr;
    cvx::cl::Buffer* triangleBoxes = nullptr;
    cvx::cl::Buffer* triangleCentroids = nullptr;
    std::unique_ptr<cvx::cl::Buffer> mortonPairs;
    std::unique_ptr<cvx::cl::Buffer> segmentFlags;
    std::unique_ptr<cvx::cl::Buffer> uniqueFlags;
    std::unique_ptr<cvx::cl::Buffer> leafCodes;
    std::unique_ptr<cvx::cl::Buffer> leafIndices;
    std::unique_ptr<cvx::cl::Buffer> segmentRanks;
    std::unique_ptr<cvx::cl::Buffer> uniqueCountBuffer;
    std::unique_ptr<cvx::cl::Buffer> nodeBoxes;
    std::unique_ptr<cvx::cl::Buffer> nodes;
    std::unique_ptr<RTM_Radix_INT> radixSort;
    std::unique_ptr<RTM_Scan_INTSUM> leafScan;
    std::unique_ptr<RTM_SegScan_INTSUM> rankScan;
    std::unique_ptr<RTM_SegScan_AABB> boxScan;

private:
    // The sort's slot: it may swap the pair buffer it returns.
    cvx::cl::Buffer* mortonPairsSlot = nullptr;
};
