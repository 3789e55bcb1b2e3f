#pragma once

#include "tests/cl_zarvex/RaytraceQXECalculator.h"

#include <CL/cl.h>

// The path tracer proper on top of the calculator: the sky's sampling distribution, camera rays
// and bounces through the static KD-tree and the dynamic BVH, the per-pixel bounce stack, two
// guided-filter passes over summed-area tables, compositing and tone mapping. renderFrame only
// enqueues; the worker finishes the queue and reads the image. Operations of the base's names
// call the base's first; the owner calls releaseSceneData, releaseBuffers and releaseKernels
// before deleting it.
class RaytraceQXECalculatorPathTrace : public RaytraceQXECalculator
{
public:
    RaytraceQXECalculatorPathTrace();
    ~RaytraceQXECalculatorPathTrace();

    // The base's programs, then the path-tracing, filter, sky and hit-data programs, their kernels
    // and the choice of transpose.
    void buildKernels(int contextIndex, const cvx::cl::ContextList& contexts, bool binary);
    // The base's data, then the sky-distribution buffers (needs skyWidth and skyHeight).
    void loadSceneData();
    // The base's buffers, then every per-pixel buffer (needs width, height and intParams); the
    // random states are seeded from the process-wide generator.
    void createBuffers();
    // Enqueues one frame without waiting.
    void renderFrame();
    // Renders one frame and waits for it, outside any timing and profile: the OpenCL runtime
    // compiles each kernel for its launch shape at its first launch, which no timed frame may pay.
    void renderUntimedFrame();
    void releaseKernels();
    void releaseBuffers();
    void releaseSceneData();

    std::unique_ptr<cvx::cl::Buffer> pathRays;
    std::unique_ptr<cvx::cl::Buffer> pathRayFlags;
    std::unique_ptr<cvx::cl::Buffer> skyRays;
    std::unique_ptr<cvx::cl::Buffer> skyRayFlags;
    std::unique_ptr<cvx::cl::Buffer> pathState;
    std::unique_ptr<cvx::cl::Buffer> shadowRays;
    std::unique_ptr<cvx::cl::Buffer> primaryHitData;
    std::unique_ptr<cvx::cl::Buffer> pixelCounters;
    std::unique_ptr<cvx::cl::Buffer> randomStates;
    std::unique_ptr<cvx::cl::Buffer> randomNumbers;
    std::unique_ptr<cvx::cl::Buffer> hits;
    std::unique_ptr<cvx::cl::Buffer> hitData;
    std::unique_ptr<cvx::cl::Buffer> skySamplePdf;
    // The sky distribution (loadSceneData).
    std::unique_ptr<cvx::cl::Buffer> skyDensity;
    std::unique_ptr<cvx::cl::Buffer> skyConditionalCdf;
    std::unique_ptr<cvx::cl::Buffer> skyRowIntegrals;
    std::unique_ptr<cvx::cl::Buffer> skyMarginalCdf;
    std::unique_ptr<cvx::cl::Buffer> skyMarginalDensity;
    std::unique_ptr<cvx::cl::Buffer> skyColor;
    std::unique_ptr<cvx::cl::Buffer> pathColor;
    std::unique_ptr<cvx::cl::Buffer> pathStack0;
    std::unique_ptr<cvx::cl::Buffer> pathStack1;
    std::unique_ptr<cvx::cl::Buffer> frameSum0;
    std::unique_ptr<cvx::cl::Buffer> runningSum0;
    std::unique_ptr<cvx::cl::Buffer> frameSum1;
    std::unique_ptr<cvx::cl::Buffer> filterLayer0;
    std::unique_ptr<cvx::cl::Buffer> filterLayer1;
    std::unique_ptr<cvx::cl::Buffer> runningSum1;
    std::unique_ptr<cvx::cl::Buffer> runningSum2;
    std::unique_ptr<cvx::cl::Buffer> runningSum3;
    std::unique_ptr<cvx::cl::Buffer> guideImage;
    std::unique_ptr<cvx::cl::Buffer> filteredLayer0;
    std::unique_ptr<cvx::cl::Buffer> filteredLayer1;
    std::unique_ptr<cvx::cl::Buffer> pathAux0;
    std::unique_ptr<cvx::cl::Buffer> pathAux1;
    std::unique_ptr<cvx::cl::Buffer> shadowMask;
    std::unique_ptr<cvx::cl::Buffer> filterWorkA;
    std::unique_ptr<cvx::cl::Buffer> filterWorkB;
    std::unique_ptr<cvx::cl::Buffer> filterWorkC;

    std::unique_ptr<cvx::cl::Program> pathTraceProgram;
    std::unique_ptr<cvx::cl::Program> filterProgram;
    std::unique_ptr<cvx::cl::Program> skyProgram;
    std::unique_ptr<cvx::cl::Program> hitDataProgram;
    // The local size of the transposes; the null range for the global one.
    cvx::cl::NDRange transposeLocalSize;

    // Owned by their programs.
    cvx::cl::Kernel* generateSkyMap = nullptr;
    cvx::cl::Kernel* conditionalDensity = nullptr;
    cvx::cl::Kernel* marginalDensity = nullptr;
    cvx::cl::Kernel* clearSkyColor = nullptr;
    cvx::cl::Kernel* generateSkyRay = nullptr;
    cvx::cl::Kernel* computeSkyColor = nullptr;
    cvx::cl::Kernel* generateRandomNumber = nullptr;
    cvx::cl::Kernel* clearAccumColorsIterative = nullptr;
    cvx::cl::Kernel* clearAccumColors = nullptr;
    cvx::cl::Kernel* clearBuffers = nullptr;
    cvx::cl::Kernel* generatePrimaryRays = nullptr;
    cvx::cl::Kernel* generateCosRay = nullptr;
    cvx::cl::Kernel* generateHitDataShadow = nullptr;
    cvx::cl::Kernel* generateHitDataPrim = nullptr;
    cvx::cl::Kernel* generateHitData = nullptr;
    cvx::cl::Kernel* writeStack = nullptr;
    cvx::cl::Kernel* upStack = nullptr;
    cvx::cl::Kernel* accumColors = nullptr;
    cvx::cl::Kernel* guidedCreateInputData = nullptr;
    cvx::cl::Kernel* guidedFilterSAT = nullptr;
    // The transpose in use: one of the three below.
    cvx::cl::Kernel* transposeKernel = nullptr;
    cvx::cl::Kernel* guidedFilterTransposeLocal16x16 = nullptr;
    cvx::cl::Kernel* guidedFilterTransposeLocal8x8 = nullptr;
    cvx::cl::Kernel* guidedFilterTransposeGlobal = nullptr;
    cvx::cl::Kernel* guidedFilter = nullptr;
    cvx::cl::Kernel* guidedFilterComp = nullptr;
    cvx::cl::Kernel* composite = nullptr;
    cvx::cl::Kernel* toneMapping = nullptr;
    cvx::cl::Kernel* convertToUChar = nullptr;

private:
    void lookUpKernels();
    void chooseTransposeKernel();
    std::unique_ptr<cvx::cl::Buffer> newPixelBuffer(size_t bytesPerPixel,
                                                    cl_mem_flags flags = CL_MEM_READ_WRITE);
    std::unique_ptr<cvx::cl::Buffer> newSeededRandomStates();
    // Every buffer createBuffers makes, in member order.
    std::vector<std::unique_ptr<cvx::cl::Buffer>*> pixelBuffers();

    // The steps of renderFrame.
    void buildSkyDistribution();
    void clearAccumulation();
    void traceSample(int sample);
    void traceBounce(int bounce, int sample);
    // Clears the hits and intersects the rays with both trees, as the named stage of the frame.
    void trace(cvx::cl::Buffer& flags, cvx::cl::Buffer& rays, const std::string& stage);
    void generateSurfaces(int bounce);
    void sampleSky(int bounce, int sample);
    void foldStack();
    void filterLayer(cvx::cl::Buffer& layer, cvx::cl::Buffer& result);
    void summedAreaTable(cvx::cl::Buffer& image);
    void composeImage();

    // Checks the arguments' statuses, enqueues, checks the enqueue's status; a failure throws
    // cvx::cl::Exception. Over the image unless another range is given.
    void launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args);
    void launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args,
                const cvx::cl::NDRange& global, const cvx::cl::NDRange& local = cvx::cl::NDRange());
    // A kernel whose arguments are already set and checked.
    void enqueue(const cvx::cl::Kernel& kernel, const cvx::cl::NDRange& global,
                 const cvx::cl::NDRange& local);

    // The frame's two status accumulators: argument statuses, enqueue statuses.
    cl_int argumentStatus = CL_SUCCESS;
    cl_int enqueueStatus = CL_SUCCESS;
};
