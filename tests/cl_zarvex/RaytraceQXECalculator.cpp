/*
 * Holds the device side of one context: the command queue, the programs, the scene's buffers and
 * the acceleration structure for moving triangles. buildKernels comes first, then loadSceneData,
 * then createBuffers, which passes on buffers made from the scene files. For a new pose, setCamera
 * and uploadTransforms write the host's data, and updateDynamicGeometry moves the vertices,
 * derives triangle boxes and rebuilds the BVH on the device. The intersection kernels read the
 * loaded KD-tree or that BVH, and finish waits for the work before readImage fetches the picture.
 */
#include "tests/cl_zarvex/RaytraceQXECalculator.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/Timer.h"
#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/RTM_Types.h"
#include "tests/cl_zarvex/RaytraceDataFiles.h"
#include "tests/cl_zarvex/RaytraceRecords.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <stdexcept>

namespace
{

const std::string kernelFolder = "src_cl/desktop/rt_qxe/";

// The primitives' work-group size for the dynamic triangles.
constexpr int primitiveGroupSize = 128;
// Kernels allowing fewer work-items per group keep the driver's choice.
constexpr size_t minTunedGroupSize = 128;
// Two skinned meshes need 64 joint matrices; the joint indices in the skinning tables point
// straight into that array.
constexpr int jointsPerSkinnedMesh = 32;
// The host arrays of QXE::Matrix4x4 are uploaded byte for byte, so both matrix types must have the
// same size and layout.
constexpr size_t matrixBytes = sizeof(rt::Matrix);
constexpr size_t float4Bytes = sizeof(rt::Float4);
constexpr size_t boxBytes = sizeof(rtm::AABB);
constexpr size_t rayBytes = sizeof(rt::Ray);
constexpr size_t hitBytes = sizeof(rt::Hit);
constexpr size_t pixelDataBytes = sizeof(rt::DebugPixel);
constexpr size_t rgbaBytes = sizeof(rt::Rgba8);
constexpr size_t pixelFlagBytes = sizeof(int32_t);
// Timed passes per candidate after its untimed one.
constexpr int timedPasses = 3;

std::unique_ptr<cvx::cl::Buffer> newBuffer(cvx::cl::Context& context, cl_mem_flags flags, size_t size)
{
    return std::make_unique<cvx::cl::Buffer>(context, flags, size);
}

void enqueue(cvx::cl::CommandQueue& queue, const cvx::cl::KernelArgs& args, const cvx::cl::Kernel& kernel,
             const cvx::cl::NDRange& global, const cvx::cl::NDRange& local = cvx::cl::NDRange())
{
    CVX_CL_CHECK(args.error());
    CVX_CL_CHECK(queue.enqueueNDRange(kernel, global, local));
}

// Returns a time of the device's own clock in nanoseconds. OpenCL has the value only for a queue
// created with profiling, and only once the command has completed; otherwise the query returns an
// error, which the check picks up.
std::uint64_t profilingTime(cl_event event, cl_profiling_info parameter)
{
    cl_ulong time = 0;
    CVX_CL_CHECK(clGetEventProfilingInfo(event, parameter, sizeof(time), &time, nullptr));
    return time;
}

} // namespace

RaytraceQXECalculator::RaytraceQXECalculator() = default;

std::vector<std::string> RaytraceQXECalculator::kernelFiles(std::initializer_list<const char*> names)
{
    std::vector<std::string> files;
    for (const char* name : names)
        files.push_back(kernelFolder + name);
    return files;
}

void RaytraceQXECalculator::logInfo(const std::string& text)
{
    zu::log::report(zu::log::INFO, text);
}

RaytraceQXECalculator::~RaytraceQXECalculator() = default;

// Needs profiling to be set beforehand, since a queue's properties are fixed at creation. The
// context is borrowed from the list and must stay alive while this object uses it; an index out of
// range throws from at().
void RaytraceQXECalculator::buildKernels(int contextIndex, const cvx::cl::ContextList& contexts, bool binary)
{
    this->contextIndex = contextIndex;
    context = contexts.at(static_cast<size_t>(contextIndex)).get();
    queue = std::make_unique<cvx::cl::CommandQueue>(*context, context->device(0),
                                                    profiling ? CL_QUEUE_PROFILING_ENABLE : 0);
    queue->profiling = profiling;
    isCpuDevice = cvx::cl::isCpuDevice(context->device(0));

    // kernelFiles keeps the order of the names, and rt_types.cl stands first in each list. The
    // kernel pointers taken below point into their programs and are valid as long as those are
    // held.
    meshUpdateProgram = cvx::cl::loadProgram(
        *context, kernelFiles({"rt_types.cl", "rt_utility.cl", "rt_meshupdate.cl"}), binary);
    skinVertsToWorld = &meshUpdateProgram->kernel("skinVertsToWorld");
    rigidVertsToWorld = &meshUpdateProgram->kernel("rigidVertsToWorld");
    worldVertsToTris = &meshUpdateProgram->kernel("worldVertsToTris");

    intersectProgram = cvx::cl::loadProgram(
        *context, kernelFiles({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"}), binary);
    intersectScene_KDTree = &intersectProgram->kernel("intersectScene_KDTree");
    intersectScene_KDTreeEX = &intersectProgram->kernel("intersectScene_KDTreeEX");
    intersectScene_BVH = &intersectProgram->kernel("intersectScene_BVH");

    debugProgram = cvx::cl::loadProgram(
        *context, kernelFiles({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_debug.cl"}), binary);
    clearBuffersDebug = &debugProgram->kernel("clearBuffersDebug");
    generatePrimaryRaysDebug = &debugProgram->kernel("generatePrimaryRaysDebug");
    generateHitDataDebug_Normal = &debugProgram->kernel("generateHitDataDebug_Normal");
    generateHitDataDebug_Texture = &debugProgram->kernel("generateHitDataDebug_Texture");
    convertToUCharDebug = &debugProgram->kernel("convertToUCharDebug");

    reduction = std::make_unique<RTM_Reduction_AABB>();
    reduction->build(contextIndex, context, queue.get(), binary);
    bvhBuild = std::make_unique<RTM_BVHBuild>();
    bvhBuild->build(contextIndex, context, queue.get(), binary);
}

// Keeps the addresses only: both vectors must stay alive, and be filled, until createBuffers has
// copied them to the device.
void RaytraceQXECalculator::setSkinningTables(const std::vector<QXE::Vector4D>& skinWeights,
                                              const std::vector<std::array<int32_t, 4>>& skinJoints)
{
    this->skinWeights = &skinWeights;
    this->skinJoints = &skinJoints;
}

void RaytraceQXECalculator::loadSceneData()
{
    // Frees the old buffers first, so a reload does not hold two scenes on the device at once.
    releaseSceneData();
    cameraBuffer = newBuffer(*context, CL_MEM_READ_ONLY, sizeof(cameraBlock));
    // The parameters are copied as they stand now; later changes to the members do not reach these
    // buffers until the next load.
    lightParamsBuffer = newCopiedBuffer(*context, CL_MEM_READ_ONLY, sizeof(lightParams), &lightParams);
    intParamsBuffer = newCopiedBuffer(*context, CL_MEM_READ_ONLY, sizeof(intParams), intParams.data());
    floatParamsBuffer = newCopiedBuffer(*context, CL_MEM_READ_ONLY, sizeof(floatParams), &floatParams);

    auto loaded =
        loadRaytraceDataFiles(*context, context->servedRun().readFolder().below(raytraceDataFolder));
    const auto members = dataFileBuffers();
    for (size_t i = 0; i < members.size(); ++i)
        *members[i] = std::move(loaded[i]);
}

// Returns the addresses of the owning pointers, so that loadSceneData can fill them and
// releaseSceneData can reset them through one list. A new file needs an entry at the same position
// here and in the table; a shift would put data into the wrong buffer without an error.
std::vector<std::unique_ptr<cvx::cl::Buffer>*> RaytraceQXECalculator::dataFileBuffers()
{
    // In the order of raytraceDataFiles.
    return {&dynamicVertsBuffer, &dynamicNormsBuffer,  &dynamicTangsBuffer, &trisBuffer,
            &pointsBuffer,       &normalsBuffer,       &tangentsBuffer,     &uvsBuffer,
            &matIdsBuffer,       &materialsBuffer,     &diffuseMapBuffer,   &maskMapBuffer,
            &normalMapBuffer,    &skyboxBuffers[0],    &skyboxBuffers[1],   &skyboxBuffers[2],
            &skyboxBuffers[3],   &skyboxBuffers[4],    &skyboxBuffers[5],   &kdAabbBuffer,
            &kdNodePoolBuffer,   &kdTriRegistryBuffer, &kdNodeTriIdBuffer,  &kdNodeAabbPpBuffer,
            &kdNodeRopeBuffer};
}

void RaytraceQXECalculator::createBuffers()
{
    releaseBuffers();
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // At 1024 × 576 there are 589824 pixels, so at four bytes each the output and hostImage take
    // 2359296 bytes. These two must stay the same size, because readImage fills hostImage from the
    // whole output buffer.
    accumBuffer = newBuffer(*context, CL_MEM_READ_WRITE, pixels * float4Bytes);
    outputBuffer = newBuffer(*context, CL_MEM_WRITE_ONLY, pixels * rgbaBytes);
    hostImage.assign(pixels * rgbaBytes, 0);

    const RaytraceSceneData& scene = *sceneData;
    const size_t skinnedCorners = 3 * static_cast<size_t>(scene.skinnedTriangleCount);
    // The copies read that many records from the test's tables: a shorter table would be read past
    // its end.
    if (skinWeights == nullptr || skinJoints == nullptr || skinWeights->size() < skinnedCorners ||
        skinJoints->size() < skinnedCorners)
        throw std::runtime_error("The skinning tables do not cover the skinned triangles");
    skinWeightsBuffer =
        newCopiedBuffer(*context, CL_MEM_READ_ONLY, skinnedCorners * float4Bytes, skinWeights->data());
    skinJointsBuffer =
        newCopiedBuffer(*context, CL_MEM_READ_ONLY, skinnedCorners * float4Bytes, skinJoints->data());
    jointMatricesBuffer =
        newBuffer(*context, CL_MEM_READ_ONLY,
                  static_cast<size_t>(scene.skinnedMeshCount) * jointsPerSkinnedMesh * matrixBytes);
    rigidTransformsBuffer =
        newBuffer(*context, CL_MEM_READ_ONLY, static_cast<size_t>(scene.rigidMeshCount) * matrixBytes);

    // The dynamic triangle count sizes the box and centroid buffers, the reduction and the BVH
    // build alike. OpenCL refuses a buffer of 0 bytes, so a count of 0 gets no further than this.
    const int n = scene.dynamicTriangleCount;
    triAabbBuffer = newBuffer(*context, CL_MEM_READ_WRITE, static_cast<size_t>(n) * boxBytes);
    triCentroidBuffer = newBuffer(*context, CL_MEM_READ_WRITE, static_cast<size_t>(n) * float4Bytes);
    sceneAabbBuffer = newBuffer(*context, CL_MEM_READ_WRITE, boxBytes);

    zeroFill({accumBuffer.get(), outputBuffer.get(), triAabbBuffer.get(), triCentroidBuffer.get(),
              sceneAabbBuffer.get()});

    // sceneAabbBuffer connects the two helpers: the reduction folds the triangle boxes into it,
    // and the BVH build takes it as input.
    reduction->resize(n, primitiveGroupSize);
    reduction->setBuffers(triAabbBuffer.get(), sceneAabbBuffer.get());
    bvhBuild->resize(n, primitiveGroupSize);
    bvhBuild->setBuffers(sceneAabbBuffer.get(), scene.firstDynamicTriangle, trisBuffer.get(),
                         pointsBuffer.get(), triAabbBuffer.get(), triCentroidBuffer.get());
}

void RaytraceQXECalculator::setCamera(const RaytraceCamera& camera)
{
    // The block is five groups of four floats. Elements (3, 0) to (3, 3) of cameraToWorld fill
    // floats 0 to 3, and corner ray k starts at 4 * (k + 1), so ray 0 fills 4 to 7 and ray 3 fills
    // 16 to 19.
    for (int c = 0; c < 4; ++c)
        cameraBlock[c] = camera.cameraToWorld(3, c);
    for (int k = 0; k < 4; ++k)
    {
        const QXE::Vector4D& d = camera.cornerRays[k].direction;
        float* slot = cameraBlock + 4 * (k + 1);
        slot[0] = d.x;
        slot[1] = d.y;
        slot[2] = d.z;
        slot[3] = d.w;
    }
    CVX_CL_CHECK(queue->writeBuffer(*cameraBuffer, cameraBlock));
}

void RaytraceQXECalculator::uploadTransforms(const std::vector<QXE::Matrix4x4>& jointMatrices,
                                             const std::vector<QXE::Matrix4x4>& rigidTransforms)
{
    if (!dynamicGeometry)
        return;
    // Whole-buffer writes read the buffers' sizes from the arrays.
    if (jointMatrices.size() * matrixBytes < jointMatricesBuffer->size() ||
        rigidTransforms.size() * matrixBytes < rigidTransformsBuffer->size())
        throw std::runtime_error("The transform arrays do not cover the dynamic meshes");
    CVX_CL_CHECK(queue->writeBuffer(*jointMatricesBuffer, jointMatrices.data()));
    CVX_CL_CHECK(queue->writeBuffer(*rigidTransformsBuffer, rigidTransforms.data()));
}

// Relies on the queue running commands in order, so that a kernel sees what the earlier ones
// wrote: first the meshes move, then boxes and centroids are taken from the moved points, then the
// scene box is reduced and the BVH built with it. uploadTransforms must have supplied the pose
// before this.
void RaytraceQXECalculator::updateDynamicGeometry()
{
    if (!dynamicGeometry)
        return;
    markStage("mesh update");
    const RaytraceSceneData& scene = *sceneData;
    // Both mesh kernels take the mesh's first triangle relative to the dynamic ones and absolute,
    // an index into their own table, the three source streams, the table(s), then the three
    // scene streams.
    auto meshArgs = [&](const cvx::cl::Kernel& kernel, const DynamicMeshEntry& entry, int tableIndex)
    {
        cvx::cl::KernelArgs args(kernel);
        // With 1000 static triangles, a mesh starting at triangle 1040 passes 40 and then 1040.
        // Arguments are numbered by the order of the arg calls, so the caller has to add its
        // tables between meshArgs and launchMesh.
        args.arg(entry.firstTriangle - scene.staticTriangleCount)
            .arg(entry.firstTriangle)
            .arg(tableIndex)
            .arg(dynamicVertsBuffer.get())
            .arg(dynamicNormsBuffer.get())
            .arg(dynamicTangsBuffer.get());
        return args;
    };
    auto launchMesh =
        [&](const cvx::cl::Kernel& kernel, cvx::cl::KernelArgs& args, const DynamicMeshEntry& entry)
    {
        // The launch has one work-item per triangle corner: 50 triangles give a range of 150.
        args.arg(pointsBuffer.get()).arg(normalsBuffer.get()).arg(tangentsBuffer.get());
        // An empty mesh has nothing to move, and an empty range is an OpenCL error.
        if (entry.triangleCount > 0)
            enqueue(*queue, args, kernel,
                    cvx::cl::NDRange(3 * static_cast<size_t>(entry.triangleCount), 1, 1));
    };
    // Running positions across all groups, which must follow the order in which the skinning
    // tables and the rigid matrices were filled. Skinned meshes of 50 and 30 triangles get the
    // indices 0 and 50; rigid meshes count up by one.
    int skinnedTriangles = 0;
    int rigidMeshes = 0;
    for (const DynamicGroup& group : scene.groups)
    {
        for (const DynamicMeshEntry& entry : group.skinned)
        {
            cvx::cl::KernelArgs args = meshArgs(*skinVertsToWorld, entry, skinnedTriangles);
            args.arg(skinWeightsBuffer.get()).arg(skinJointsBuffer.get()).arg(jointMatricesBuffer.get());
            launchMesh(*skinVertsToWorld, args, entry);
            skinnedTriangles += entry.triangleCount;
        }
        for (const DynamicMeshEntry& entry : group.rigid)
        {
            cvx::cl::KernelArgs args = meshArgs(*rigidVertsToWorld, entry, rigidMeshes);
            args.arg(rigidTransformsBuffer.get());
            launchMesh(*rigidVertsToWorld, args, entry);
            // An empty rigid mesh still owns its matrix slot.
            rigidMeshes += 1;
        }
    }
    enqueue(*queue,
            cvx::cl::KernelArgs(*worldVertsToTris)
                .arg(scene.firstDynamicTriangle)
                .arg(pointsBuffer.get())
                .arg(triAabbBuffer.get())
                .arg(triCentroidBuffer.get()),
            *worldVertsToTris, cvx::cl::NDRange(static_cast<size_t>(scene.dynamicTriangleCount), 1, 1));
    markStage("BVH rebuild");
    reduction->run();
    bvhBuild->run();
}

namespace
{

// One intersection kernel's measurement: each candidate runs clear, primary rays and the
// intersection once untimed, then three times timed; the fastest wins, the earlier on a tie.
struct TuningPass
{
    cvx::cl::CommandQueue& queue;
    const cvx::cl::Kernel& clear;
    const cvx::cl::Kernel& generate;
    cvx::cl::NDRange image;

    // Clearing and ray generation run again before each intersection, so the candidates start from
    // the same state. Their cost falls inside the timing as well, but it is the same work for each
    // candidate.
    void enqueueOnce(const cvx::cl::Kernel& intersect, const cvx::cl::NDRange& local) const
    {
        CVX_CL_CHECK(queue.enqueueNDRange(clear, image));
        CVX_CL_CHECK(queue.enqueueNDRange(generate, image));
        CVX_CL_CHECK(queue.enqueueNDRange(intersect, image, local));
    }

    std::int64_t timePasses(const cvx::cl::Kernel& intersect, const cvx::cl::NDRange& local,
                            const char* name) const
    {
        cvx::Timer timer;
        timer.start();
        for (int pass = 0; pass < timedPasses; ++pass)
            enqueueOnce(intersect, local);
        // Enqueueing can return before the device is done; without this wait the timer would miss
        // work still running.
        CVX_CL_CHECK(queue.finish());
        timer.stop();
        RaytraceQXECalculator::logInfo(zu::format("tune %s %s x %s", name, static_cast<int>(local.sizes[0]),
                                                  static_cast<int>(local.sizes[1])));
        // This is the sum of the three passes, not their average: 4500 µs is logged as 4.5 ms.
        RaytraceQXECalculator::logInfo(
            zu::format("\t%s ms", static_cast<float>(timer.elapsedUs()) / 1000.0f));
        return timer.elapsedUs();
    }

    cvx::cl::NDRange choose(const cvx::cl::Kernel& intersect, const std::vector<cvx::cl::NDRange>& candidates,
                            const char* name) const
    {
        const cvx::CandidateTimes timed = cvx::timeCandidates(
            candidates.size(),
            [&](size_t i)
            {
                enqueueOnce(intersect, candidates[i]);
                CVX_CL_CHECK(queue.finish());
            },
            [&](size_t i) { return timePasses(intersect, candidates[i], name); });
        const cvx::cl::NDRange& winner = candidates[timed.fastest];
        RaytraceQXECalculator::logInfo(zu::format("best %s %s x %s", name, static_cast<int>(winner.sizes[0]),
                                                  static_cast<int>(winner.sizes[1])));
        RaytraceQXECalculator::logInfo("\n");
        return winner;
    }
};

} // namespace

std::vector<cvx::cl::NDRange> extraTuningCandidates(size_t maxWorkGroupSize)
{
    // 16 x 8 and 8 x 16 are 128 work-items and 8 x 8 is 64. A limit of 127 therefore adds none,
    // not even the 8 x 8 that would fit. OpenCL 1.x also needs the image size to be a multiple of
    // the local size in each dimension; 1024 and 576 are multiples of both 8 and 16.
    if (maxWorkGroupSize < minTunedGroupSize)
        return {};
    return {cvx::cl::NDRange(16, 8), cvx::cl::NDRange(8, 16), cvx::cl::NDRange(8, 8)};
}

void RaytraceQXECalculator::tuneWorkGroupSizes()
{
    if (isCpuDevice)
        return;
    for (auto [kernel, candidates] :
         {std::pair{intersectScene_KDTree, &candidatesKD},
          std::pair{intersectScene_KDTreeEX, &candidatesKDEX}, std::pair{intersectScene_BVH, &candidatesBVH}})
    {
        const auto extra = extraTuningCandidates(kernel->maxWorkGroupSize());
        candidates->insert(candidates->end(), extra.begin(), extra.end());
    }

    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // These four buffers live only for the tuning. The kernels' arguments still name them after
    // the return, and OpenCL does not retain a buffer for an argument, so both bind methods have
    // to run again with other buffers before these kernels are next launched.
    const auto rays = newBuffer(*context, CL_MEM_READ_WRITE, pixels * rayBytes);
    const auto flags = newBuffer(*context, CL_MEM_READ_WRITE, pixels * pixelFlagBytes);
    const auto pixelData = newBuffer(*context, CL_MEM_READ_WRITE, pixels * pixelDataBytes);
    const auto hits = newBuffer(*context, CL_MEM_READ_WRITE, pixels * hitBytes);
    bindDebugRays(*flags, *rays, *pixelData, *hits);
    // The BVH kernel needs a tree to traverse, so the current pose is built first; the wait keeps
    // that work out of the first measurement.
    updateDynamicGeometry();
    CVX_CL_CHECK(queue->finish());

    const TuningPass pass{*queue, *clearBuffersDebug, *generatePrimaryRaysDebug,
                          cvx::cl::NDRange(static_cast<size_t>(width), static_cast<size_t>(height))};
    bindIntersection(*flags, *rays, *hits);
    localSizeKD = pass.choose(*intersectScene_KDTree, candidatesKD, "wgsKD");
    localSizeKDEX = pass.choose(*intersectScene_KDTreeEX, candidatesKDEX, "wgsKDEX");
    if (dynamicGeometry)
        localSizeBVH = pass.choose(*intersectScene_BVH, candidatesBVH, "wgsBVH");
}

// One call serves many launches, because a kernel object keeps its arguments until they are set
// again; TuningPass depends on that. The camera and accumulation buffers must already exist.
void RaytraceQXECalculator::bindDebugRays(const cvx::cl::Buffer& rayFlags, const cvx::cl::Buffer& rays,
                                          const cvx::cl::Buffer& pixelData, const cvx::cl::Buffer& hits)
{
    CVX_CL_CHECK((cvx::cl::KernelArgs(*clearBuffersDebug).arg(&hits).arg(accumBuffer.get()).error()));
    CVX_CL_CHECK((cvx::cl::KernelArgs(*generatePrimaryRaysDebug)
                      .arg(cameraBuffer.get())
                      .arg(&rayFlags)
                      .arg(&rays)
                      .arg(&pixelData)
                      .error()));
}

void RaytraceQXECalculator::bindIntersection(const cvx::cl::Buffer& rayFlags, const cvx::cl::Buffer& rays,
                                             const cvx::cl::Buffer& hits)
{
    // Both KD-tree kernels end with the tree's five buffers and the hits.
    auto addTree = [&](cvx::cl::KernelArgs& args)
    {
        args.arg(kdAabbBuffer.get())
            .arg(kdNodePoolBuffer.get())
            .arg(kdTriRegistryBuffer.get())
            .arg(kdNodeTriIdBuffer.get())
            .arg(kdNodeAabbPpBuffer.get())
            .arg(kdNodeRopeBuffer.get())
            .arg(&hits);
        CVX_CL_CHECK(args.error());
    };
    cvx::cl::KernelArgs plain(*intersectScene_KDTree);
    plain.arg(&rayFlags).arg(&rays).arg(trisBuffer.get());
    addTree(plain);
    // The EX variant also takes texture coordinates, material ids, materials and the mask map.
    // These come before the tree arguments, so both kernels can share addTree for the rest.
    cvx::cl::KernelArgs masked(*intersectScene_KDTreeEX);
    masked.arg(&rayFlags)
        .arg(&rays)
        .arg(trisBuffer.get())
        .arg(uvsBuffer.get())
        .arg(matIdsBuffer.get())
        .arg(materialsBuffer.get())
        .arg(maskMapBuffer.get());
    addTree(masked);
    // Without dynamic geometry the BVH is never built and its kernel never runs.
    if (!dynamicGeometry)
        return;
    CVX_CL_CHECK((cvx::cl::KernelArgs(*intersectScene_BVH)
                      .arg(&rayFlags)
                      .arg(&rays)
                      .arg(trisBuffer.get())
                      .arg(bvhBuild->mortonPairs.get())
                      .arg(bvhBuild->nodeBoxes.get())
                      .arg(bvhBuild->nodes.get())
                      .arg(bvhBuild->internalCount)
                      .arg(sceneData->firstDynamicTriangle)
                      .arg(&hits)
                      .error()));
}

void RaytraceQXECalculator::finish()
{
    if (profiling && profile.hasStages())
    {
        // The events' times exist once their launches have run.
        CVX_CL_CHECK(clFinish(queue->handle()));
        // The launches are handed over in the order of the queue's event list, which lets the
        // profile assign them to stages by position.
        std::vector<FrameProfile::Launch> launches;
        for (const cvx::cl::ProfiledEvent& event : queue->events())
            launches.push_back({event.name, profilingTime(event.event, CL_PROFILING_COMMAND_START),
                                profilingTime(event.event, CL_PROFILING_COMMAND_END)});
        profile.takeFrame(launches);
    }
    CVX_CL_CHECK(queue->finish());
}

void RaytraceQXECalculator::zeroFill(const std::vector<const cvx::cl::Buffer*>& buffers)
{
    const cl_uint zero = 0;
    // The pattern is 4 bytes, so OpenCL requires each buffer's size to be a multiple of 4. The
    // wait after the loop means that the zeros are in place when createBuffers goes on.
    for (const cvx::cl::Buffer* buffer : buffers)
        CVX_CL_CHECK(clEnqueueFillBuffer(queue->handle(), buffer->handle(), &zero, sizeof(zero), 0,
                                         buffer->size(), 0, nullptr, nullptr));
    CVX_CL_CHECK(queue->finish());
}

void RaytraceQXECalculator::markStage(const std::string& name)
{
    // Passes the number of launches recorded so far: with 5 events on the queue, the stage starts
    // at launch 5, counted from 0.
    if (profiling)
        profile.beginStage(name, queue->events().size());
}

void RaytraceQXECalculator::readImage()
{
    CVX_CL_CHECK(queue->readBuffer(*outputBuffer, hostImage.data()));
}

void RaytraceQXECalculator::releaseSceneData()
{
    cameraBuffer.reset();
    lightParamsBuffer.reset();
    intParamsBuffer.reset();
    floatParamsBuffer.reset();
    for (std::unique_ptr<cvx::cl::Buffer>* buffer : dataFileBuffers())
        buffer->reset();
}

void RaytraceQXECalculator::releaseBuffers()
{
    accumBuffer.reset();
    outputBuffer.reset();
    hostImage.clear();
    hostImage.shrink_to_fit();
    skinWeightsBuffer.reset();
    skinJointsBuffer.reset();
    jointMatricesBuffer.reset();
    rigidTransformsBuffer.reset();
    // Both helpers are null before buildKernels and after releaseKernels. When present, they let
    // go of their own buffers before the shared triangle and scene boxes are destroyed.
    if (reduction)
        reduction->releaseBuffers();
    if (bvhBuild)
        bvhBuild->releaseBuffers();
    triAabbBuffer.reset();
    triCentroidBuffer.reset();
    sceneAabbBuffer.reset();
}

void RaytraceQXECalculator::releaseKernels()
{
    if (reduction)
        reduction->releaseProgram();
    if (bvhBuild)
        bvhBuild->releaseProgram();
    reduction.reset();
    bvhBuild.reset();
    // These point into the programs released below, so they are cleared first. The queue goes last
    // because the helpers above were built on it; afterwards buildKernels has to run again before
    // the device can be used.
    skinVertsToWorld = rigidVertsToWorld = worldVertsToTris = nullptr;
    intersectScene_KDTree = intersectScene_KDTreeEX = intersectScene_BVH = nullptr;
    clearBuffersDebug = generatePrimaryRaysDebug = generateHitDataDebug_Normal = nullptr;
    generateHitDataDebug_Texture = convertToUCharDebug = nullptr;
    meshUpdateProgram.reset();
    intersectProgram.reset();
    debugProgram.reset();
    queue.reset();
}
