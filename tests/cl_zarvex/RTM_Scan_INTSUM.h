#pragma once

#include "tests/cl_zarvex/RTM_Primitive.h"

// Inclusive prefix sum of 32-bit integers with the grand total in a one-element buffer: on a CPU
// device with one task kernel, elsewhere in work-group passes up and down the levels.
class RTM_Scan_INTSUM : public RTM_LevelPrimitive
{
public:
    RTM_Scan_INTSUM();
    ~RTM_Scan_INTSUM();

    void build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary);
    void resize(int count, int workGroupSize);
    // Without an output the input is scanned in place; without a total buffer the scan makes its
    // own. Does nothing while unsized.
    void setBuffers(cvx::cl::Buffer* input, cvx::cl::Buffer* output, cvx::cl::Buffer* total);
    // Enqueues the scan without waiting.
    void run();
    // Never releases a total buffer the caller supplied.
    void releaseBuffers();
    void releaseProgram();

    bool inPlace = false;
    bool externalTotal = false;
    // Entry 0 is the scanned buffer, entry levelCount the total.
    std::vector<cvx::cl::Buffer*> levelBuffers;
    cvx::cl::Kernel* traverseKernel = nullptr;
    cvx::cl::Kernel* blockAddKernel = nullptr;
    cvx::cl::Kernel* taskKernel = nullptr;
    cvx::cl::Buffer* input = nullptr;
    cvx::cl::Buffer* output = nullptr;

private:
    void runBlocks();
};
