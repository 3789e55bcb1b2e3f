#pragma once

#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ProgramLoading.h"

#include <memory>

namespace cvx::cl
{
class Buffer;
class Image2D;
class Kernel;
} // namespace cvx::cl

// "fade": mixes two images with a factor. 0 output (and the launch size), 1 and 2 the inputs,
// 3 the factor (float), 4 the queue.
class MixNode : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;
    void process() override;
};

// "mask": 0 output (and the launch size), 1 the picture, 2 the mask, 3 the queue.
class MaskNode : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;
    void process() override;
};

// "mosaic": averages the input (0) over tiles of 2 x 3 pixels into the output (1) in three
// passes; 4 is the queue. Tiles of 0 pixels or less make no work.
class MosaicNode : public DeviceNode
{
public:
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* horizontalKernel;
    static cvx::cl::Kernel* verticalKernel;
    static cvx::cl::Kernel* finishKernel;

    explicit MosaicNode(OClEnvironment& environment);
    ~MosaicNode() override;
    void process() override;

    // One four-float value per tile column and input row; grows, never shrinks.
    QXE::MemoryCharge tileMemory = environment.newCharge();
    std::unique_ptr<cvx::cl::Buffer> tileBuffer;
};

// "convertColor": in mode 2 (attribute 2) turns the hue of 0 into 1 with the three floats of 3 to 5;
// 6 is the queue.
class ConvertColorNode : public DeviceNode
{
public:
    using DeviceNode::DeviceNode;
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;
    void process() override;
};

// "targetMatching": sets its kernel's arguments and launches nothing.
class TargetMatchingNode : public DeviceNode
{
public:
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;

    explicit TargetMatchingNode(OClEnvironment& environment);
    ~TargetMatchingNode() override;
    void process() override;

    QXE::MemoryCharge workMemory = environment.newCharge();
    std::unique_ptr<cvx::cl::Image2D> workImage;
};

// The colour inversion kernel, built with the others and launched by no node.
void buildInvertColorProgram(const ProgramSetting& setting);
