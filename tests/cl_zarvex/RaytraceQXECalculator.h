#pragma once

#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "tests/cl_zarvex/FrameProfile.h"
#include "tests/cl_zarvex/RTM_BVHBuild.h"
#include "tests/cl_zarvex/RTM_Reduction_AABB.h"
#include "tests/cl_zarvex/RaytraceScene.h"
#include "tests/cl_zarvex/RaytraceSettings.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Buffer;
class Context;
class Kernel;
class Program;
} // namespace cvx::cl

// The local sizes the tuning measures after the null range, for a kernel that allows that many
// work-items per group: none below 128.
std::vector<cvx::cl::NDRange> extraTuningCandidates(size_t maxWorkGroupSize);

// The per-device half of the path tracer: one OpenCL context's queue, the mesh-update,
// intersection and debug programs, every scene buffer on the device, the per-frame rebuild of the
// animated triangles with their BVH, and the tuned local sizes of the intersection kernels.
// RaytraceQXECalculatorPathTrace adds the frame itself; its operations of the same names call
// these first. Used by one thread at a time.
class RaytraceQXECalculator
{
public:
    RaytraceQXECalculator();
    ~RaytraceQXECalculator();
    RaytraceQXECalculator(const RaytraceQXECalculator&) = delete;
    RaytraceQXECalculator& operator=(const RaytraceQXECalculator&) = delete;

    // The context at contextIndex gets a queue, the three programs and the GPU primitives.
    // The programs are read below the read folder of the run the context serves.
    void buildKernels(int contextIndex, const cvx::cl::ContextList& contexts, bool binary);
    // The test's tables of four weights and four joint indices per skinned corner; not owned.
    void setSkinningTables(const std::vector<QXE::Vector4D>& skinWeights,
                           const std::vector<std::array<int32_t, 4>>& skinJoints);
    // The camera and settings blocks, then the data files below the read folder of the context's
    // run. Releases first.
    void loadSceneData();
    // Image, skinning, transform and dynamic-triangle buffers; sizes the reduction and the BVH
    // builder. Releases first.
    void createBuffers();
    void setCamera(const RaytraceCamera& camera);
    // 32 joint matrices per skinned mesh and one matrix per rigid mesh.
    void uploadTransforms(const std::vector<QXE::Matrix4x4>& jointMatrices,
                          const std::vector<QXE::Matrix4x4>& rigidTransforms);
    // Enqueues the mesh update, the bounds reduction and the BVH build without waiting.
    void updateDynamicGeometry();
    // The kernel folder's files, in program order.
    static std::vector<std::string> kernelFiles(std::initializer_list<const char*> names);
    static void logInfo(const std::string& text);
    // Measures the intersection kernels' local-size candidates on the device (not on a CPU).
    void tuneWorkGroupSizes();
    // Waits for the queue; with profiling on, first adds the frame's launches to profile.
    void finish();
    void readImage();
    // Writes zeros into the buffers and waits. Fresh memory is mapped on its first touch, which
    // costs far more than a frame's own writes: touched at creation, no frame pays for it.
    void zeroFill(const std::vector<const cvx::cl::Buffer*>& buffers);
    // The launches that follow belong to the named stage of the frame (only with profiling on).
    void markStage(const std::string& name);

    // Sets the debug clear (hits, accumBuffer) and primary-ray kernels (camera, flags, rays,
    // 64 bytes of pixel data) on the given buffers, one element per pixel.
    void bindDebugRays(const cvx::cl::Buffer& rayFlags, const cvx::cl::Buffer& rays,
                       const cvx::cl::Buffer& pixelData, const cvx::cl::Buffer& hits);
    // Sets the intersection kernels on a flag, ray and hit buffer; the scene's own buffers and the
    // BVH (when dynamicGeometry) fill the other arguments.
    void bindIntersection(const cvx::cl::Buffer& rayFlags, const cvx::cl::Buffer& rays,
                          const cvx::cl::Buffer& hits);

    void releaseSceneData();
    void releaseBuffers();
    void releaseKernels();

    // Host state; the test fills the settings and sizes before loadSceneData and createBuffers.
    float cameraBlock[20] = {}; // eye, then the corner rays' directions TL, TR, BL, BR (float4 each)
    int32_t contextIndex = -1;
    bool isCpuDevice = false;
    int32_t width = 1024;
    int32_t height = 576;
    int32_t frameCount = 0;
    bool dynamicGeometry = true;
    // Set before buildKernels by a run that reports where the frames' device time goes: the queue
    // then records a profiling event per launch, which the scored run does without.
    bool profiling = false;
    FrameProfile profile;
    // Copies of the test's settings blocks, uploaded unchanged.
    RaytraceFloatParams floatParams;
    std::array<int32_t, RaytraceSettings::intParamCount> intParams{};
    RaytraceLightParams lightParams;
    int32_t accumulatedFrames = 0;
    int32_t skyWidth = 800;
    int32_t skyHeight = 400;

    cvx::cl::Context* context = nullptr;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
    std::unique_ptr<cvx::cl::Program> meshUpdateProgram;
    std::unique_ptr<cvx::cl::Program> intersectProgram;
    std::unique_ptr<cvx::cl::Program> debugProgram;
    // Owned by their programs.
    cvx::cl::Kernel* skinVertsToWorld = nullptr;
    cvx::cl::Kernel* rigidVertsToWorld = nullptr;
    cvx::cl::Kernel* worldVertsToTris = nullptr;
    cvx::cl::Kernel* intersectScene_KDTree = nullptr;
    cvx::cl::Kernel* intersectScene_KDTreeEX = nullptr;
    cvx::cl::Kernel* intersectScene_BVH = nullptr;
    cvx::cl::Kernel* clearBuffersDebug = nullptr;
    cvx::cl::Kernel* generatePrimaryRaysDebug = nullptr;
    cvx::cl::Kernel* generateHitDataDebug_Normal = nullptr;
    cvx::cl::Kernel* generateHitDataDebug_Texture = nullptr;
    cvx::cl::Kernel* convertToUCharDebug = nullptr;

    // The null range leaves the work-group size to the driver until tuning picks one.
    cvx::cl::NDRange localSizeKD;
    cvx::cl::NDRange localSizeKDEX;
    cvx::cl::NDRange localSizeBVH;
    std::vector<cvx::cl::NDRange> candidatesKD{cvx::cl::NDRange()};
    std::vector<cvx::cl::NDRange> candidatesKDEX{cvx::cl::NDRange()};
    std::vector<cvx::cl::NDRange> candidatesBVH{cvx::cl::NDRange()};

    std::vector<uint8_t> hostImage; // width x height RGBA
    RaytraceSceneData* sceneData = nullptr;
    const std::vector<QXE::Vector4D>* skinWeights = nullptr;
    const std::vector<std::array<int32_t, 4>>* skinJoints = nullptr;
    std::unique_ptr<RTM_Reduction_AABB> reduction;
    std::unique_ptr<RTM_BVHBuild> bvhBuild;

    // Per image and per dynamic triangle (createBuffers).
    std::unique_ptr<cvx::cl::Buffer> accumBuffer;
    std::unique_ptr<cvx::cl::Buffer> outputBuffer;
    std::unique_ptr<cvx::cl::Buffer> skinWeightsBuffer;
    std::unique_ptr<cvx::cl::Buffer> skinJointsBuffer;
    std::unique_ptr<cvx::cl::Buffer> jointMatricesBuffer;
    std::unique_ptr<cvx::cl::Buffer> rigidTransformsBuffer;
    std::unique_ptr<cvx::cl::Buffer> triAabbBuffer;
    std::unique_ptr<cvx::cl::Buffer> triCentroidBuffer;
    std::unique_ptr<cvx::cl::Buffer> sceneAabbBuffer;

    // Camera, settings and the data files (loadSceneData).
    std::unique_ptr<cvx::cl::Buffer> cameraBuffer;
    std::unique_ptr<cvx::cl::Buffer> lightParamsBuffer;
    std::unique_ptr<cvx::cl::Buffer> intParamsBuffer;
    std::unique_ptr<cvx::cl::Buffer> floatParamsBuffer;
    std::unique_ptr<cvx::cl::Buffer> dynamicVertsBuffer;
    std::unique_ptr<cvx::cl::Buffer> dynamicNormsBuffer;
    std::unique_ptr<cvx::cl::Buffer> dynamicTangsBuffer;
    std::unique_ptr<cvx::cl::Buffer> trisBuffer;
    std::unique_ptr<cvx::cl::Buffer> pointsBuffer;
    std::unique_ptr<cvx::cl::Buffer> normalsBuffer;
    std::unique_ptr<cvx::cl::Buffer> tangentsBuffer;
    std::unique_ptr<cvx::cl::Buffer> uvsBuffer;
    std::unique_ptr<cvx::cl::Buffer> matIdsBuffer;
    std::unique_ptr<cvx::cl::Buffer> materialsBuffer;
    std::unique_ptr<cvx::cl::Buffer> diffuseMapBuffer;
    std::unique_ptr<cvx::cl::Buffer> maskMapBuffer;
    std::unique_ptr<cvx::cl::Buffer> normalMapBuffer;
    // +x, -x, +y, -y, +z, -z
    std::array<std::unique_ptr<cvx::cl::Buffer>, 6> skyboxBuffers;
    std::unique_ptr<cvx::cl::Buffer> kdAabbBuffer;
    std::unique_ptr<cvx::cl::Buffer> kdNodePoolBuffer;
    std::unique_ptr<cvx::cl::Buffer> kdTriRegistryBuffer;
    std::unique_ptr<cvx::cl::Buffer> kdNodeTriIdBuffer;
    std::unique_ptr<cvx::cl::Buffer> kdNodeAabbPpBuffer;
    std::unique_ptr<cvx::cl::Buffer> kdNodeRopeBuffer;

private:
    std::vector<std::unique_ptr<cvx::cl::Buffer>*> dataFileBuffers();
};
