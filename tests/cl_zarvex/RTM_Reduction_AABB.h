#pragma once

#include "tests/cl_zarvex/RTM_Primitive.h"

// Reduces an array of boxes to their union: on a CPU device with one task kernel, elsewhere in
// work-group passes level by level.
class RTM_Reduction_AABB : public RTM_LevelPrimitive
{
public:
    RTM_Reduction_AABB();
    ~RTM_Reduction_AABB();

    void build(int deviceIndex, cvx::cl::Context* context, cvx::cl::CommandQueue* queue, bool binary);
    void resize(int count, int workGroupSize);
    // input holds count boxes, output receives one. Does nothing while unsized.
    void setBuffers(cvx::cl::Buffer* input, cvx::cl::Buffer* output);
    // Enqueues the reduction without waiting.
    void run();
    void releaseBuffers();
    void releaseProgram();

    // Entry 0 is the caller's input, entry levelCount the caller's output.
    std::vector<cvx::cl::Buffer*> levelBuffers;
    cvx::cl::Kernel* reduceKernel = nullptr;
    cvx::cl::Kernel* reduceTaskKernel = nullptr;

private:
};
