#pragma once

#include "tests/cl_zarvex/RTM_Primitive.h"

// What distinguishes the segmented scans: their file, kernels, element size and local memory.
struct RTM_SegScanKind
{
    const char* sourceFile;
    const char* traverseName;
    const char* blockAddName;
    const char* taskName;
    size_t valueBytes;
    // Bytes per work-item of each local-memory argument of the two block kernels.
    std::vector<size_t> traverseLocalBytes;
    std::vector<size_t> blockAddLocalBytes;
};

// Segmented inclusive scan in place, segments starting where the flag buffer is non-zero: on a CPU
// device with one task kernel, elsewhere in work-group passes up and down the levels. The sum and
// the box-union scans are this class with their own kind.
class RTM_SegScan : public RTM_LevelPrimitive
{
public:
    explicit RTM_SegScan(const RTM_SegScanKind& kind);
    ~RTM_SegScan();

    void build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary);
    void resize(int count, int workGroupSize);
    // Does nothing while unsized.
    void setBuffers(cvx::cl::Buffer* values, cvx::cl::Buffer* flags);
    // Enqueues the scan without waiting.
    void run();
    void releaseBuffers();
    void releaseProgram();

    // Entry 0 the caller's, entries 1 to levelCount owned.
    std::vector<cvx::cl::Buffer*> valueBuffers;
    std::vector<cvx::cl::Buffer*> flagBuffers;
    cvx::cl::Kernel* traverseKernel = nullptr;
    cvx::cl::Kernel* blockAddKernel = nullptr;
    cvx::cl::Kernel* taskKernel = nullptr;
    cvx::cl::Buffer* values = nullptr;
    cvx::cl::Buffer* flags = nullptr;

private:
    void runBlocks();

    const RTM_SegScanKind& kind;
};
