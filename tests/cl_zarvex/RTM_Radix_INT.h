#pragma once

#include "tests/cl_zarvex/RTM_Scan_INTSUM.h"

// Stable sort of (key, value) pairs of 32-bit integers by key: 32 one-bit split passes, least
// significant bit first, each with a prefix sum of the clear-bit flags. The key is compared as an
// unsigned number.
class RTM_Radix_INT : public RTM_Primitive
{
public:
    RTM_Radix_INT();
    ~RTM_Radix_INT();

    void build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary);
    void resize(int count, int workGroupSize);
    // elementSlot points to the caller's pair buffer, which holds the sorted pairs after each run;
    // tempSlot to a ping-pong buffer of the same size, or null to have the sort make one. Does
    // nothing while unsized.
    void setBuffers(cvx::cl::Buffer** elementSlot, cvx::cl::Buffer** tempSlot);
    // Enqueues the 32 passes without waiting.
    void run();
    void releaseBuffers();
    void releaseProgram();

    bool ownsTemp = false;
    cvx::cl::Kernel* keyWriteKernel = nullptr;
    cvx::cl::Kernel* offsetCalcKernel = nullptr;
    cvx::cl::Kernel* scatterKernel = nullptr;
    // Looked up so the program is known complete; the one-bit passes never launch them.
    cvx::cl::Kernel* binningKernel = nullptr;
    cvx::cl::Kernel* scatter16Kernel = nullptr;
    cvx::cl::Kernel* countKernel = nullptr;
    cvx::cl::Kernel* splitKernel = nullptr;
    cvx::cl::Kernel* atomicTestKernel = nullptr;
    cvx::cl::Kernel* scanBlockKernel = nullptr;
    cvx::cl::Kernel* scanBlockAddKernel = nullptr;
    std::unique_ptr<cvx::cl::Buffer> flagBuffer;
    std::unique_ptr<cvx::cl::Buffer> offsetBuffer;
    std::unique_ptr<cvx::cl::Buffer> totalBuffer;
    cvx::cl::Buffer* keysIn = nullptr;
    cvx::cl::Buffer* keysOut = nullptr;
    cvx::cl::Buffer** resultSlot = nullptr;
    cvx::cl::Buffer** tempSlot = nullptr;
    std::unique_ptr<RTM_Scan_INTSUM> scan;

private:
    void runPass(int mask);

    std::unique_ptr<cvx::cl::Buffer> ownTemp;
};
