#pragma once

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/ProgramLoading.h"

#include <memory>
#include <vector>

namespace cvx::cl
{
class Buffer;
class Kernel;
} // namespace cvx::cl

// Draws the input image (3) turned by the angle (1, degrees), scaled (2) and placed with its
// centre, or its pivot (5, optional), at the position (0) into the output (4) of a size fixed at
// creation; 6 is the queue. The host bounds the covered parallelogram per output column and row;
// the kernel maps output pixels back into the input.
class TransformNode : public DeviceNode
{
public:
    struct Span
    {
        float lo;
        float hi;
    };

    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;

    TransformNode(OClEnvironment& environment, int outputWidth, int outputHeight);
    ~TransformNode() override;
    void process() override;

    // Fills the span tables of the parallelogram O, O + U, O + V, O + U + V; near-degenerate
    // edges keep the tables as they are.
    void computeSpans(float ox, float oy, float ux, float uy, float vx, float vy);

    int outputWidth;
    int outputHeight;
    std::vector<Span> columnSpans;
    std::vector<Span> rowSpans;
    std::unique_ptr<cvx::cl::Buffer> columnBuffer;
    std::unique_ptr<cvx::cl::Buffer> rowBuffer;
};
