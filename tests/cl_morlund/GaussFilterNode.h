#pragma once

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ProgramLoading.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <array>
#include <memory>
#include <string>

namespace cvx::cl
{
class Image2D;
class Kernel;
} // namespace cvx::cl

// Separable Gaussian blur of one of 55 radii (filter index i: radius i, size 2i + 1). Each
// evaluation launches the radius's kernel twice: rows of the input into a transposed intermediate
// image, then rows of that into the output, transposed back.
// Attributes: 0 input, 1 output (the input's size), 2 filter index, 3 queue.
class GaussFilterNode : public DeviceNode
{
public:
    static constexpr int filterCount = 55;
    // The image size the local work sizes are measured on.
    static constexpr size_t tuningSide = 512;

    static std::array<cvx::cl::Kernel*, filterCount> gaussKernels;
    static std::array<WorkRange, filterCount> gaussLocalSizes;

    // The utility program and one program per radius, with its weights compiled in.
    static void buildPrograms(const ProgramSetting& setting);
    // The program of one radius, its kernel in gaussKernels and the runtime's choice of local size.
    static void buildProgram(const ProgramSetting& setting, int radius);
    // Measures, for every radius, the local size that runs fastest on the environment's queue 1
    // (profiling). False when the run was cancelled first; the sizes not measured then are the
    // runtime's choice.
    static bool tuneLocalSizes(OClEnvironment& environment);
    // The runtime's choice (no local size) when the run is cancelled before the timing ends. A
    // candidate that fails to enqueue or to run throws its error: a failure is no cancel.
    static WorkRange tuneKernel(OClEnvironment& environment, cvx::cl::Kernel& kernel,
                                cvx::cl::Image2D* source, cvx::cl::Image2D* destination);

    // The normalised weights of a radius, in 32-bit float.
    static std::vector<float> weights(int radius);
    // The weights as the constant array the program is built with.
    static std::string weightsText(int radius);

    explicit GaussFilterNode(OClEnvironment& environment);
    ~GaussFilterNode() override;
    void process() override;

    // Declared before the image so that it is released after it.
    QXE::MemoryCharge intermediateMemory = environment.newCharge();
    std::unique_ptr<cvx::cl::Image2D> intermediate;
    int cachedWidth = 0;
    int cachedHeight = 0;
};
