#pragma once

#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/cl/Program.h"
#include "cvx/media/VideoFile.h"
#include "cvx/media/VideoPlanes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One code path of the optical-flow test on one device: decodes video frames into RGBA, solves
// coarse-to-fine TV-L1 flow between the previous and the current frame, colour-codes the finest
// flow and reads it back. Everything it needs is created once by the constructor.
class TVL1Calculator
{
public:
    enum CodePath
    {
        cpuPath = 0,
        bufferPath = 1,
        imagePath = 2,
    };
    // Slots of the frame pairs; every compute exchanges them.
    static constexpr int current = 0;
    static constexpr int previous = 1;
    static constexpr int scales = 5;
    static constexpr int warps = 5;
    static constexpr int iterations = 20;
    static constexpr float theta = 0.3f;
    static constexpr float maxFlow = 30.0f;
    // lambda 0.15 times theta.
    static constexpr float lambdaTheta = 0.045f;
    // tau 0.25 over theta.
    static constexpr float tauOverTheta = 0.8333333f;
    // The fused iteration kernel's group: 16 x 16 work-items.
    static constexpr size_t localIterationGroup = 16;
    // Returned by timeOneFrame for a candidate that does not apply to the device.
    static constexpr float notApplicable = 3.4028235e38f;

    // The programs and the video are read for the run the context serves: the kernels below its
    // read folder, the video below its "media/desktop/tvl1".
    TVL1Calculator(int deviceIndex, const cvx::cl::ContextList& contexts, const std::string& videoFileName,
                   int frameCount, float fps, bool median, bool localIteration, bool earlyExit, int codePath,
                   bool unorm, bool binary);
    ~TVL1Calculator();
    TVL1Calculator(const TVL1Calculator&) = delete;
    TVL1Calculator& operator=(const TVL1Calculator&) = delete;

    // Decode frame index into the current slot and read the decoded frame back.
    void uploadFrameCpu(int frameIndex);
    void uploadFrameBuffer(int frameIndex);
    void uploadFrameImage(int frameIndex);

    // Solve previous -> current, colour-code, finish the queue, exchange the slots.
    void computeCpu();
    void computeBuffer();
    void computeImage();

    void readFlowBuffer();
    void readFlowImage();

    // Milliseconds of one compute of this path, or notApplicable.
    float timeOneFrame();
    // Uploads frame 1 and computes once, untimed: the runtime compiles each kernel at its first
    // launch for every level's size, and the solve first touches its working memory. The next
    // compute solves from frame 1 as the first one after construction would.
    void runOnceUntimed();

    int width = 0;
    int height = 0;
    int frameCount;
    int previousFrameIndex = 1;
    int currentFrameIndex = 1;
    float fps;
    bool median;
    bool localIteration;
    bool earlyExit;
    int codePath;
    bool unorm;
    bool isCpuDevice = false;
    std::array<int, scales> levelWidths{};
    std::array<int, scales> levelHeights{};

    // Host copies of the frame pair (RGBA bytes, RGBA floats 0 to 255) and the flow colours.
    std::array<std::vector<uint8_t>, 2> frameBytes;
    std::array<std::vector<float>, 2> frameFloats;
    std::vector<float> flowColours;

    // The host solver's planes: pyramids per level, level-0-sized work planes.
    struct CpuPlanes
    {
        std::array<std::array<std::vector<float>, scales>, 2> intensity;
        std::array<std::vector<float>, scales> u1, u2;
        std::vector<float> i1x, i1y, i1w, i1wx, i1wy, gradSq, rhoC, vx, vy, p11, p12, p21, p22, div1, div2,
            u1x, u1y, u2x, u2y, scratch;
    };
    CpuPlanes cpu;

    std::unique_ptr<cvx::VideoFile> video;
    cvx::cl::Context* context = nullptr;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
    std::unique_ptr<cvx::cl::Program> decodeProgram;
    std::unique_ptr<cvx::cl::Program> bufferProgram;
    std::unique_ptr<cvx::cl::Program> imageProgram;
    cvx::TopDownPlanes planes;
    std::unique_ptr<cvx::cl::Buffer> yPlane, uPlane, vPlane;
    std::array<std::unique_ptr<cvx::cl::Buffer>, 2> frameBuffer;
    std::array<std::unique_ptr<cvx::cl::Image2D>, 2> frameImage;
    std::unique_ptr<cvx::cl::Buffer> colourBuffer;
    std::unique_ptr<cvx::cl::Image2D> colourImage;
    std::array<std::vector<std::unique_ptr<cvx::cl::Buffer>>, 2> pyramidBuffers;
    std::vector<std::unique_ptr<cvx::cl::Buffer>> flowBuffers, flowScratch;
    std::array<std::vector<std::unique_ptr<cvx::cl::Image2D>>, 2> pyramidImages;
    std::vector<std::unique_ptr<cvx::cl::Image2D>> gradientImages;
    std::unique_ptr<cvx::cl::Buffer> gradientBuffer, warpedBuffer, rhoBuffer;
    std::array<std::unique_ptr<cvx::cl::Buffer>, 2> dualBuffer;
    std::unique_ptr<cvx::cl::Image2D> warpedImage;
    std::array<std::unique_ptr<cvx::cl::Image2D>, 2> dualImage;

    // The kernels of the path in use, from the program that holds them.
    struct Kernels
    {
        cvx::cl::Kernel* decode = nullptr;
        cvx::cl::Kernel* gauss5x5 = nullptr;
        cvx::cl::Kernel* initU = nullptr;
        cvx::cl::Kernel* gradInitP = nullptr;
        cvx::cl::Kernel* warping = nullptr;
        cvx::cl::Kernel* gradRhoC = nullptr;
        cvx::cl::Kernel* updateU = nullptr;
        cvx::cl::Kernel* updateP = nullptr;
        cvx::cl::Kernel* updateUP = nullptr;
        cvx::cl::Kernel* median3x3 = nullptr;
        cvx::cl::Kernel* colorCode = nullptr;
        cvx::cl::Kernel* downSample = nullptr;
        cvx::cl::Kernel* upSample = nullptr;
    };
    Kernels kernels;

    // The OpenCL solve sequences (buffer and image paths).
    void buildPyramidBuffer(const cvx::cl::Buffer& frame,
                            std::vector<std::unique_ptr<cvx::cl::Buffer>>& pyramid);
    void buildPyramidImage(const cvx::cl::Image2D& frame,
                           std::vector<std::unique_ptr<cvx::cl::Image2D>>& pyramid);
    void solveBuffer();
    void solveImage();
    void solveLevelBuffer(int level);
    void solveLevelImage(int level);

    // The host solver.
    void buildPyramidCpu(const std::vector<float>& rgba, std::array<std::vector<float>, scales>& pyramid);
    void solveCpu();
    void solveLevelCpu(int level);
    void colourCodeCpu();

private:
    void setup(bool binary);
    void loadPrograms(bool binary);
    void lookUpKernels(const cvx::cl::Program& program, const char* decodeName);
    void createHostMemory();
    void createDeviceObjects();
    void createCpuPlanes();
    void uploadFrame(int frameIndex, const cvx::cl::MemObject& target);
    void upload(int frameIndex);
    void compute();
    template <typename Memory>
    void finishOnDevice(std::array<std::vector<std::unique_ptr<Memory>>, 2>& pyramids, const Memory& colour);
    template <typename Memory>
    void buildPyramid(const Memory& frame, std::vector<std::unique_ptr<Memory>>& pyramid);
    template <typename Memory> void solve();
    template <typename Memory>
    void solveLevel(int level, const Memory& intensity, const Memory& previousIntensity,
                    const Memory& gradient, const Memory& warped,
                    std::array<std::unique_ptr<Memory>, 2>& dual);
    void upSampleFlow(int level);
    void exchangeFrames();
    void launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t globalX,
                size_t globalY);
    void launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t globalX,
                size_t globalY, size_t localX, size_t localY);
};
