/*
 * Renders a path-traced frame as a chain of OpenCL launches on the base's queue: geometry update,
 * sky tables, samples made of bounces, two filtered layers, then the final image. Nothing is read
 * back between the stages; results pass from kernel to kernel in device buffers, several of them
 * reused within a sample, so the order of the launches is part of the algorithm. The calls pass no
 * events and therefore assume a queue that runs in order. Kernels must be built first, then the
 * settings and sizes filled in, then the scene data loaded and the buffers created, before a frame
 * is rendered. Sums that outlive a frame are kept in their own buffers and cleared when the
 * accumulation count is 1.
 */
#include "tests/cl_zarvex/RaytraceQXECalculatorPathTrace.h"

#include "cvx/cl/Base.h"
#include "cvx/cl/Buffer.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_zarvex/CmwcGenerator.h"
#include "tests/cl_zarvex/RaytraceRecords.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

namespace
{

// Both a size factor and a launch dimension: the work images hold this many planes, and the
// prefix-sum and transpose launches cover them all. At 1024 x 576 pixels one such image takes 4 x
// 16 x 589,824 = 37,748,736 bytes.
constexpr int filterLayers = 4;
// Layer-planar images of four layers of one float4 per pixel.
constexpr size_t filterImageBytes = filterLayers * sizeof(rt::Float4);
constexpr size_t randomStateWords = 4;
// The hit-data kernels apply the materials' normal-map strengths in full (percent).
constexpr int normalMapPercent = 100;
// Work-group sizes the local transposes need.
constexpr size_t tile16GroupSize = 16 * 16;
// The product must match the local range that chooseTransposeKernel sets for this kernel, here 8 x
// 8 = 64 work-items.
constexpr size_t tile8GroupSize = 8 * 8;

} // namespace

RaytraceQXECalculatorPathTrace::RaytraceQXECalculatorPathTrace() = default;

// Destroying the unique_ptr members needs the complete Buffer and Program types. Their headers are
// included here, while the base's header only forward declares them.
RaytraceQXECalculatorPathTrace::~RaytraceQXECalculatorPathTrace() = default;

// Extends the base's build with the path tracing, filter, sky and hit-data programs, then resolves
// their kernels and picks a transpose variant for the device.
void RaytraceQXECalculatorPathTrace::buildKernels(int contextIndex, const cvx::cl::ContextList& contexts,
                                                  bool binary)
{
    // The base goes first because chooseTransposeKernel reads the inherited context member, not
    // the local reference below.
    RaytraceQXECalculator::buildKernels(contextIndex, contexts, binary);
    cvx::cl::Context& own = *contexts.at(contextIndex);
    pathTraceProgram = cvx::cl::loadProgram(
        own, kernelFiles({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_pathtrace.cl"}), binary);
    filterProgram = cvx::cl::loadProgram(own, kernelFiles({"rt_filtersmall.cl"}), binary);
    skyProgram = cvx::cl::loadProgram(
        own, kernelFiles({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_sky.cl"}), binary);
    hitDataProgram = cvx::cl::loadProgram(
        own, kernelFiles({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_xzb.cl"}), binary);
    // The lookup has to come before the choice, which asks the two local transposes for their
    // work-group limits.
    lookUpKernels();
    chooseTransposeKernel();
}

// Stores plain pointers to kernels the programs own, so they are valid only as long as those
// programs; releaseKernels clears both together. Each name must be looked up in the program whose
// sources define it: clearBuffers and convertToUChar come from the hit-data program, unlike the
// similar clearAccumColors and toneMapping.
void RaytraceQXECalculatorPathTrace::lookUpKernels()
{
    generateSkyMap = &skyProgram->kernel("generateSkyMap");
    conditionalDensity = &skyProgram->kernel("conditionalDensity");
    marginalDensity = &skyProgram->kernel("marginalDensity");
    clearSkyColor = &skyProgram->kernel("clearSkyColor");
    generateSkyRay = &skyProgram->kernel("generateSkyRay");
    computeSkyColor = &skyProgram->kernel("computeSkyColor");
    generateRandomNumber = &pathTraceProgram->kernel("generateRandomNumber");
    clearAccumColorsIterative = &pathTraceProgram->kernel("clearAccumColorsIterative");
    clearAccumColors = &pathTraceProgram->kernel("clearAccumColors");
    clearBuffers = &hitDataProgram->kernel("clearBuffers");
    generatePrimaryRays = &pathTraceProgram->kernel("generatePrimaryRays");
    generateCosRay = &pathTraceProgram->kernel("generateCosRay");
    generateHitDataShadow = &hitDataProgram->kernel("generateHitDataShadow");
    generateHitDataPrim = &hitDataProgram->kernel("generateHitDataPrim");
    generateHitData = &hitDataProgram->kernel("generateHitData");
    writeStack = &pathTraceProgram->kernel("writeStack");
    upStack = &pathTraceProgram->kernel("upStack");
    accumColors = &pathTraceProgram->kernel("accumColors");
    guidedCreateInputData = &filterProgram->kernel("guidedCreateInputData");
    guidedFilterSAT = &filterProgram->kernel("guidedFilterSAT");
    guidedFilterTransposeLocal16x16 = &filterProgram->kernel("guidedFilterTransposeLocal16x16");
    guidedFilterTransposeLocal8x8 = &filterProgram->kernel("guidedFilterTransposeLocal8x8");
    guidedFilterTransposeGlobal = &filterProgram->kernel("guidedFilterTransposeGlobal");
    guidedFilter = &filterProgram->kernel("guidedFilter");
    guidedFilterComp = &filterProgram->kernel("guidedFilterComp");
    composite = &pathTraceProgram->kernel("composite");
    toneMapping = &pathTraceProgram->kernel("toneMapping");
    convertToUChar = &hitDataProgram->kernel("convertToUChar");
}

// Sets the kernel and its local size as a pair, preferring the largest tile the device allows. A
// work-group limit of 256 selects 16 x 16, a limit of 128 selects 8 x 8, and a limit of 32, or a
// CPU, ends at the global version.
void RaytraceQXECalculatorPathTrace::chooseTransposeKernel()
{
    // A CPU gains nothing from staging tiles in local memory, which is its ordinary memory.
    if (!cvx::cl::isCpuDevice(context->device(0)))
    {
        // The limit is asked of the kernel, not of the device, because a kernel's own resource use
        // can lower it.
        if (guidedFilterTransposeLocal16x16->maxWorkGroupSize() >= tile16GroupSize)
        {
            transposeKernel = guidedFilterTransposeLocal16x16;
            // An explicit local range has to divide the global one where the device has no
            // non-uniform groups. summedAreaTable launches with width and height in both orders,
            // so both count: 1024 / 16 = 64 and 576 / 16 = 36 groups.
            transposeLocalSize = cvx::cl::NDRange(16, 16, 1);
            logInfo("Transpose kernel is: transpose local 16x16");
            return;
        }
        if (guidedFilterTransposeLocal8x8->maxWorkGroupSize() >= tile8GroupSize)
        {
            transposeKernel = guidedFilterTransposeLocal8x8;
            transposeLocalSize = cvx::cl::NDRange(8, 8, 1);
            logInfo("Transpose kernel is: transpose local 8x8");
            return;
        }
    }
    // The null range leaves the group size to the driver, so this variant puts no divisibility
    // rule on the image size.
    transposeKernel = guidedFilterTransposeGlobal;
    transposeLocalSize = cvx::cl::NDRange();
    logInfo("Transpose kernel is: transpose global");
}

// Adds the sky sampling tables to the base's scene data. The sizes come from skyWidth and
// skyHeight, which must be set before the call and stay unchanged while the tables live.
void RaytraceQXECalculatorPathTrace::loadSceneData()
{
    // Frees both halves before anything new is allocated, so old and new tables never share device
    // memory. The base's functions are not virtual: the release inside its own loadSceneData does
    // not reach the sky tables.
    releaseSceneData();
    RaytraceQXECalculator::loadSceneData();
    const size_t texels = size_t(skyWidth) * skyHeight;
    // These buffers start with undefined contents; buildSkyDistribution runs ahead of the samples
    // in each frame to fill them.
    const auto newBuffer = [this](size_t bytes)
    { return std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_WRITE, bytes); };
    skyDensity = newBuffer(texels * sizeof(float));
    // A running sum over n texels has n + 1 bounds, so each row gets one extra entry: 801 x 400 =
    // 320,400 floats for the default 800 x 400 map, against 320,000 in skyDensity.
    skyConditionalCdf = newBuffer(size_t(skyWidth + 1) * skyHeight * sizeof(float));
    skyRowIntegrals = newBuffer(size_t(skyHeight) * sizeof(float));
    // The same extra bound, here over the rows: 401 entries for 400 row integrals.
    skyMarginalCdf = newBuffer(size_t(skyHeight + 1) * sizeof(float));
    skyMarginalDensity = newBuffer(size_t(skyHeight) * sizeof(float));
}

// Sizes a buffer from the current width and height, so a change of either needs a new
// createBuffers. The cast comes first to make the whole product size_t instead of a 32-bit int.
std::unique_ptr<cvx::cl::Buffer> RaytraceQXECalculatorPathTrace::newPixelBuffer(size_t bytesPerPixel,
                                                                                cl_mem_flags flags)
{
    return std::make_unique<cvx::cl::Buffer>(*context, flags, size_t(width) * height * bytesPerPixel);
}

// Gives each pixel its own generator state of four words: at 1024 x 576 that is 2,359,296 words,
// or 9,437,184 bytes.
std::unique_ptr<cvx::cl::Buffer> RaytraceQXECalculatorPathTrace::newSeededRandomStates()
{
    std::vector<uint32_t> seeds =
        CmwcGenerator::processWide().take(size_t(width) * height * randomStateWords);
    // COPY_HOST_PTR copies the seeds while the buffer is created, so the local vector may die on
    // return.
    return std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                             seeds.size() * sizeof(uint32_t), seeds.data());
}

// Allocates the per-pixel working set on top of the base's buffers. Width, height and the bounce
// count are baked into the sizes, so changing one of them requires another call before the next
// frame.
void RaytraceQXECalculatorPathTrace::createBuffers()
{
    releaseBuffers();
    RaytraceQXECalculator::createBuffers();
    // Depth of the two path stacks. It must be at least 1, since OpenCL refuses a buffer of zero
    // bytes, and raising the setting later without recreating the stacks would let traceBounce
    // pass levels beyond their end.
    const size_t bounces = size_t(intParams[RaytraceSettings::bounceCount]);
    pathRays = newPixelBuffer(sizeof(rt::Ray));
    pathRayFlags = newPixelBuffer(sizeof(int32_t));
    skyRays = newPixelBuffer(sizeof(rt::Ray));
    skyRayFlags = newPixelBuffer(sizeof(int32_t));
    pathState = newPixelBuffer(sizeof(rt::PathState));
    shadowRays = newPixelBuffer(sizeof(rt::Ray));
    primaryHitData = newPixelBuffer(sizeof(rt::PrimaryHit));
    pixelCounters = newPixelBuffer(sizeof(int32_t));
    randomStates = newSeededRandomStates();
    randomNumbers = newPixelBuffer(sizeof(rt::Float2));
    hits = newPixelBuffer(sizeof(rt::Hit));
    hitData = newPixelBuffer(sizeof(rt::Surface));
    skySamplePdf = newPixelBuffer(sizeof(float));
    skyColor = newPixelBuffer(sizeof(rt::Float4));
    pathColor = newPixelBuffer(sizeof(rt::Float4));
    // One Float4 per bounce and pixel: 5 bounces take 5 x 16 = 80 bytes for each pixel in each
    // stack.
    pathStack0 = newPixelBuffer(bounces * sizeof(rt::Float4));
    pathStack1 = newPixelBuffer(bounces * sizeof(rt::Float4));
    frameSum0 = newPixelBuffer(sizeof(rt::Float4));
    runningSum0 = newPixelBuffer(sizeof(rt::Float4));
    frameSum1 = newPixelBuffer(sizeof(rt::Float4));
    filterLayer0 = newPixelBuffer(sizeof(rt::Float4));
    filterLayer1 = newPixelBuffer(sizeof(rt::Float4));
    runningSum1 = newPixelBuffer(sizeof(rt::Float4));
    runningSum2 = newPixelBuffer(sizeof(rt::Float4));
    runningSum3 = newPixelBuffer(sizeof(rt::Float4));
    guideImage = newPixelBuffer(sizeof(rt::Float4));
    filteredLayer0 = newPixelBuffer(sizeof(rt::Float4));
    filteredLayer1 = newPixelBuffer(sizeof(rt::Float4));
    pathAux0 = newPixelBuffer(sizeof(rt::Float4));
    pathAux1 = newPixelBuffer(sizeof(rt::Float4));
    shadowMask = newPixelBuffer(sizeof(float));
    filterWorkA = newPixelBuffer(filterImageBytes);
    filterWorkB = newPixelBuffer(filterImageBytes);
    filterWorkC = newPixelBuffer(filterImageBytes);
    // The seeds are in place already.
    std::vector<const cvx::cl::Buffer*> fresh;
    // Entries are compared by the address of the owning member, which singles out randomStates.
    // Zeroing it would wipe the seeds and leave all pixels with the same state.
    for (std::unique_ptr<cvx::cl::Buffer>* buffer : pixelBuffers())
        if (buffer != &randomStates)
            fresh.push_back(buffer->get());
    zeroFill(fresh);
}

// The single list behind both the zero fill in createBuffers and the reset in releaseBuffers: a
// new pixel buffer has to be added here or it misses both. It returns addresses of the members, so
// the entries stay usable while the buffers themselves are null.
std::vector<std::unique_ptr<cvx::cl::Buffer>*> RaytraceQXECalculatorPathTrace::pixelBuffers()
{
    return {&pathRays,       &pathRayFlags,  &skyRays,        &skyRayFlags,    &pathState,   &shadowRays,
            &primaryHitData, &pixelCounters, &randomStates,   &randomNumbers,  &hits,        &hitData,
            &skySamplePdf,   &skyColor,      &pathColor,      &pathStack0,     &pathStack1,  &frameSum0,
            &runningSum0,    &frameSum1,     &filterLayer0,   &filterLayer1,   &runningSum1, &runningSum2,
            &runningSum3,    &guideImage,    &filteredLayer0, &filteredLayer1, &pathAux0,    &pathAux1,
            &shadowMask,     &filterWorkA,   &filterWorkB,    &filterWorkC};
}

// Enqueues a whole frame and returns without waiting for it; the caller waits through finish.
void RaytraceQXECalculatorPathTrace::renderFrame()
{
    // Both statuses gather errors by OR over the frame. Without the reset, one failure would make
    // the checks of all later frames fail too.
    argumentStatus = CL_SUCCESS;
    enqueueStatus = CL_SUCCESS;
    profile.beginFrame();
    updateDynamicGeometry();
    // Counts the frames in the running sums, this one included. From 0 with accumulation on it
    // runs 1, 2, 3; with it off it stays at 1, which makes clearAccumulation start over in every
    // frame.
    if (intParams[RaytraceSettings::accumulateFrames] == 1)
        accumulatedFrames += 1;
    else
        accumulatedFrames = 1;
    markStage("sky map");
    buildSkyDistribution();
    markStage("shading");
    clearAccumulation();
    for (int sample = 0; sample < intParams[RaytraceSettings::sampleCount]; ++sample)
        traceSample(sample);
    markStage("filter");
    // The two layers share the guide image, the shadow mask and all three work images, so the
    // second call may only follow the first.
    filterLayer(*filterLayer0, *filteredLayer0);
    filterLayer(*filterLayer1, *filteredLayer1);
    markStage("composite and tone mapping");
    composeImage();
}

// Renders a frame and waits for it while keeping it out of the measurements.
void RaytraceQXECalculatorPathTrace::renderUntimedFrame()
{
    renderFrame();
    // Waits on the queue itself because the base's finish would add these launches to the profile.
    CVX_CL_CHECK(queue->finish());
    // Its launches belong to no profiled frame.
    profile.beginFrame();
}

// Builds the sky's sampling tables in three dependent steps: the density of each texel, then per
// row the running sums and the integral, then the same over the row integrals. Each launch takes
// the buffer the one before it filled.
void RaytraceQXECalculatorPathTrace::buildSkyDistribution()
{
    launch(*generateSkyMap,
           cvx::cl::KernelArgs(*generateSkyMap)
               .arg(floatParamsBuffer.get())
               .arg(lightParamsBuffer.get())
               .arg(skyDensity.get()),
           cvx::cl::NDRange(skyWidth, skyHeight));
    // One work-item per row, since a running sum along a row is sequential: 400 work-items for the
    // default map.
    launch(*conditionalDensity,
           cvx::cl::KernelArgs(*conditionalDensity)
               .arg(skyWidth)
               .arg(skyDensity.get())
               .arg(skyConditionalCdf.get())
               .arg(skyRowIntegrals.get()),
           cvx::cl::NDRange(skyHeight));
    // A single work-item walks all the row integrals, because here only one sum is left to build.
    launch(*marginalDensity,
           cvx::cl::KernelArgs(*marginalDensity)
               .arg(skyHeight)
               .arg(skyRowIntegrals.get())
               .arg(skyMarginalCdf.get())
               .arg(skyMarginalDensity.get()),
           cvx::cl::NDRange(1));
}

// Separates two lifetimes: buffers that carry over from frame to frame, and sums that collect the
// samples of one frame.
void RaytraceQXECalculatorPathTrace::clearAccumulation()
{
    // Only the first accumulated frame clears these. Doing it in every frame would throw away the
    // running sums that composeImage passes to composite.
    if (accumulatedFrames == 1)
        launch(*clearAccumColorsIterative, cvx::cl::KernelArgs(*clearAccumColorsIterative)
                                               .arg(runningSum2.get())
                                               .arg(runningSum3.get())
                                               .arg(runningSum1.get())
                                               .arg(runningSum0.get())
                                               .arg(pathRayFlags.get())
                                               .arg(pixelCounters.get())
                                               .arg(pathColor.get())
                                               .arg(pathAux0.get())
                                               .arg(pathAux1.get()));
    // Runs once per frame, ahead of the sample loop: traceSample adds to these buffers, so a clear
    // inside the loop would keep the last sample alone.
    launch(*clearAccumColors, cvx::cl::KernelArgs(*clearAccumColors)
                                  .arg(frameSum0.get())
                                  .arg(filterLayer0.get())
                                  .arg(filterLayer1.get())
                                  .arg(frameSum1.get())
                                  .arg(guideImage.get()));
}

// Follows one path per pixel: camera ray, bounces, then the stacks folded and added to the frame's
// sums. With 5 bounces a sample costs 11 traces: 5 for path rays, 5 for sky rays and 1 for shadow
// rays.
void RaytraceQXECalculatorPathTrace::traceSample(int sample)
{
    // All consumers share the one randomNumbers buffer, so this kernel runs again before each of
    // them; otherwise two decisions of a path would use the same numbers.
    launch(*generateRandomNumber, cvx::cl::KernelArgs(*generateRandomNumber)
                                      .arg(pathRayFlags.get())
                                      .arg(randomStates.get())
                                      .arg(randomNumbers.get()));
    launch(*generatePrimaryRays, cvx::cl::KernelArgs(*generatePrimaryRays)
                                     .arg(intParamsBuffer.get())
                                     .arg(floatParamsBuffer.get())
                                     .arg(cameraBuffer.get())
                                     .arg(randomNumbers.get())
                                     .arg(pixelCounters.get())
                                     .arg(pathRayFlags.get())
                                     .arg(pathRays.get())
                                     .arg(pathState.get())
                                     .arg(primaryHitData.get()));
    // The host never learns which paths have ended, so it always enqueues the full bounce count;
    // the flag buffer passed to the kernels tells them which pixels still count.
    for (int bounce = 0; bounce < intParams[RaytraceSettings::bounceCount]; ++bounce)
        traceBounce(bounce, sample);
    // The fold has to precede accumColors, which takes the stacks' combined result.
    foldStack();
    launch(*accumColors, cvx::cl::KernelArgs(*accumColors)
                             .arg(intParams[RaytraceSettings::sampleCount])
                             .arg(pathColor.get())
                             .arg(pathRayFlags.get())
                             .arg(pathStack0.get())
                             .arg(pathStack1.get())
                             .arg(filterLayer0.get())
                             .arg(filterLayer1.get())
                             .arg(frameSum1.get())
                             .arg(frameSum0.get())
                             .arg(pathAux0.get()));
}

// Advances all paths by one bounce. The hits buffer is reused by every trace, so the surfaces must
// be extracted before sampleSky traces its own rays.
void RaytraceQXECalculatorPathTrace::traceBounce(int bounce, int sample)
{
    trace(*pathRayFlags, *pathRays, zu::format("trace: path rays, bounce %s", bounce));
    generateSurfaces(bounce);
    sampleSky(bounce, sample);
    // sampleSky has drawn into randomNumbers under the sky-ray flags, so the next direction needs
    // a fresh draw under the path's flags.
    launch(*generateRandomNumber, cvx::cl::KernelArgs(*generateRandomNumber)
                                      .arg(pathRayFlags.get())
                                      .arg(randomStates.get())
                                      .arg(randomNumbers.get()));
    // Must follow sampleSky, which still takes pathRays as the rays that arrived at this surface,
    // while this step prepares them for the next bounce.
    launch(*generateCosRay, cvx::cl::KernelArgs(*generateCosRay)
                                .arg(randomNumbers.get())
                                .arg(pathRays.get())
                                .arg(pathState.get())
                                .arg(hitData.get())
                                .arg(materialsBuffer.get())
                                .arg(skySamplePdf.get())
                                .arg(pathRayFlags.get()));
    // Files this bounce's contribution in the stacks at the level given by bounce, for foldStack
    // to combine after the last one.
    launch(*writeStack, cvx::cl::KernelArgs(*writeStack)
                            .arg(bounce)
                            .arg(sample)
                            .arg(intParamsBuffer.get())
                            .arg(hitData.get())
                            .arg(materialsBuffer.get())
                            .arg(pathRays.get())
                            .arg(pathState.get())
                            .arg(skySamplePdf.get())
                            .arg(skyColor.get())
                            .arg(pathColor.get())
                            .arg(lightParamsBuffer.get())
                            .arg(guideImage.get())
                            .arg(pathAux0.get())
                            .arg(pathAux1.get())
                            .arg(pathStack0.get())
                            .arg(pathStack1.get()));
}

// Finds the closest hits of one ray set and leaves them in hits, where they last only until the
// next call. Callers must use them up before tracing again.
void RaytraceQXECalculatorPathTrace::trace(cvx::cl::Buffer& flags, cvx::cl::Buffer& rays,
                                           const std::string& stage)
{
    markStage(stage);
    // accumBuffer is handed to the clear on every trace, so it cannot carry anything through a
    // sample; the sums over frames sit in the runningSum buffers and composite fills accumBuffer
    // at the end.
    launch(*clearBuffers, cvx::cl::KernelArgs(*clearBuffers).arg(hits.get()).arg(accumBuffer.get()));
    // The base sets both intersections' arguments on these rays and checks them.
    bindIntersection(flags, rays, *hits);
    // Goes straight to enqueue, as bindIntersection has already set the arguments. The KD-tree
    // walk and the BVH walk are given the same hits buffer, so the second continues from the hits
    // of the first.
    enqueue(*intersectScene_KDTreeEX, cvx::cl::NDRange(width, height), localSizeKDEX);
    // Without dynamic geometry no BVH is ever built: its nodes would send the walk in circles.
    if (dynamicGeometry)
        enqueue(*intersectScene_BVH, cvx::cl::NDRange(width, height), localSizeBVH);
    // The traces lie between the sample's shading steps.
    markStage("shading");
}

// Turns the hits of the latest path-ray trace into surface data in hitData, which the sky,
// direction and stack steps of the bounce then share.
void RaytraceQXECalculatorPathTrace::generateSurfaces(int bounce)
{
    // The first bounce also keeps its surfaces as the primary hits.
    cvx::cl::Kernel& kernel = bounce == 0 ? *generateHitDataPrim : *generateHitData;
    cvx::cl::KernelArgs args(kernel);
    args.arg(hits.get())
        .arg(trisBuffer.get())
        .arg(pointsBuffer.get())
        .arg(normalsBuffer.get())
        .arg(tangentsBuffer.get())
        .arg(uvsBuffer.get())
        .arg(materialsBuffer.get())
        .arg(matIdsBuffer.get())
        .arg(diffuseMapBuffer.get())
        .arg(maskMapBuffer.get())
        .arg(normalMapBuffer.get())
        .arg(pathRayFlags.get())
        .arg(pathRays.get());
    // Arguments are numbered in the order they are added, so the extra one must go exactly here.
    // Thirteen come before it, at 0 to 12: on the first bounce primaryHitData is 13, the
    // percentage 14 and hitData 15, on later ones the last two are 13 and 14.
    if (bounce == 0)
        args.arg(primaryHitData.get());
    args.arg(normalMapPercent).arg(hitData.get());
    launch(kernel, args);
}

// Estimates the light arriving from the sky at the current surfaces: prepare the flags, draw a
// direction, trace it, then compute its colour.
void RaytraceQXECalculatorPathTrace::sampleSky(int bounce, int sample)
{
    launch(*clearSkyColor,
           cvx::cl::KernelArgs(*clearSkyColor).arg(hitData.get()).arg(skyColor.get()).arg(skyRayFlags.get()));
    // Draws under skyRayFlags, not pathRayFlags, so clearSkyColor has to have prepared those flags
    // first.
    launch(*generateRandomNumber, cvx::cl::KernelArgs(*generateRandomNumber)
                                      .arg(skyRayFlags.get())
                                      .arg(randomStates.get())
                                      .arg(randomNumbers.get()));
    // One launch yields both the shadow rays and the sky rays, though the shadow rays are traced
    // on the first bounce alone.
    launch(*generateSkyRay, cvx::cl::KernelArgs(*generateSkyRay)
                                .arg(skyWidth)
                                .arg(skyHeight)
                                .arg(lightParamsBuffer.get())
                                .arg(skyRayFlags.get())
                                .arg(randomNumbers.get())
                                .arg(skyDensity.get())
                                .arg(skyConditionalCdf.get())
                                .arg(skyRowIntegrals.get())
                                .arg(skyMarginalCdf.get())
                                .arg(skyMarginalDensity.get())
                                .arg(hitData.get())
                                .arg(pathRays.get())
                                .arg(shadowRays.get())
                                .arg(skyRays.get())
                                .arg(skySamplePdf.get()));
    // The sun's shadow only on the first bounce: it guides the filter over the primary surfaces.
    if (bounce == 0)
    {
        // The shadow hits must be turned into shadowMask at once, because the sky trace below
        // clears the same hits buffer.
        trace(*skyRayFlags, *shadowRays, "trace: shadow rays");
        launch(*generateHitDataShadow,
               cvx::cl::KernelArgs(*generateHitDataShadow).arg(hits.get()).arg(shadowMask.get()));
    }
    // Traced last, so that hits describes the sky rays when computeSkyColor takes it.
    trace(*skyRayFlags, *skyRays, zu::format("trace: sky rays, bounce %s", bounce));
    // Faces in the kernel's order: negative x before positive x, then +y, -y, +z, -z.
    launch(*computeSkyColor, cvx::cl::KernelArgs(*computeSkyColor)
                                 .arg(accumulatedFrames)
                                 .arg(bounce)
                                 .arg(sample)
                                 .arg(floatParamsBuffer.get())
                                 .arg(skyRays.get())
                                 .arg(skySamplePdf.get())
                                 .arg(hitData.get())
                                 .arg(hits.get())
                                 .arg(lightParamsBuffer.get())
                                 .arg(pathRays.get())
                                 .arg(skyboxBuffers[1].get())
                                 .arg(skyboxBuffers[0].get())
                                 .arg(skyboxBuffers[2].get())
                                 .arg(skyboxBuffers[3].get())
                                 .arg(skyboxBuffers[4].get())
                                 .arg(skyboxBuffers[5].get())
                                 .arg(skyColor.get())
                                 .arg(pathColor.get()));
}

// Folds the stacks from the deepest bounce upwards, since each level needs the result of the one
// below it before it is folded itself.
void RaytraceQXECalculatorPathTrace::foldStack()
{
    const int bounces = intParams[RaytraceSettings::bounceCount];
    const int lowestKept = intParams[RaytraceSettings::lowestStackLevel] == 1 ? 1 : 0;
    // With 4 bounces and lowestKept 0 the levels are 3, 2, 1; with lowestKept 1 they are 3, 2.
    // Level 0 is never passed, as it has no level above, and a single bounce launches nothing.
    for (int level = bounces - 1; level >= lowestKept + 1; --level)
        launch(*upStack,
               cvx::cl::KernelArgs(*upStack).arg(level).arg(pathStack0.get()).arg(pathStack1.get()));
}

// Applies a guided filter to one layer, using the guide image and the shadow mask. Summed-area
// tables give the sum over a window from its corners, so the cost does not grow with the window's
// size.
void RaytraceQXECalculatorPathTrace::filterLayer(cvx::cl::Buffer& layer, cvx::cl::Buffer& result)
{
    launch(*guidedCreateInputData, cvx::cl::KernelArgs(*guidedCreateInputData)
                                       .arg(guideImage.get())
                                       .arg(&layer)
                                       .arg(shadowMask.get())
                                       .arg(filterWorkA.get()));
    summedAreaTable(*filterWorkA);
    // Reads the summed inputs from filterWorkA and writes to filterWorkC, which needs a table of
    // its own before the final step. filterWorkB stays free because summedAreaTable overwrites it.
    launch(*guidedFilter, cvx::cl::KernelArgs(*guidedFilter).arg(filterWorkA.get()).arg(filterWorkC.get()));
    summedAreaTable(*filterWorkC);
    launch(*guidedFilterComp, cvx::cl::KernelArgs(*guidedFilterComp)
                                  .arg(guideImage.get())
                                  .arg(&layer)
                                  .arg(filterWorkC.get())
                                  .arg(shadowMask.get())
                                  .arg(&result));
}

// Column prefix sums, transpose, prefix sums of the former rows, transpose back; filterWorkB is the
// scratch image.
void RaytraceQXECalculatorPathTrace::summedAreaTable(cvx::cl::Buffer& image)
{
    // The image passed in must not be filterWorkB itself, as every step reads one of the two and
    // writes the other. Four steps bring the result back into image.
    cvx::cl::Buffer& scratch = *filterWorkB;
    // One work-item per column and layer, 1024 x 4 = 4096 at the default size. With inclusive
    // sums, rows 1 2 and 3 4 become 1 2 and 4 6 here, and 1 3 and 4 10 once the rows are summed
    // too.
    launch(*guidedFilterSAT,
           cvx::cl::KernelArgs(*guidedFilterSAT).arg(width).arg(height).arg(&image).arg(&scratch),
           cvx::cl::NDRange(width, filterLayers));
    launch(*transposeKernel,
           cvx::cl::KernelArgs(*transposeKernel).arg(width).arg(height).arg(&scratch).arg(&image),
           cvx::cl::NDRange(width, height, filterLayers), transposeLocalSize);
    // The image is now stored transposed, so width and height swap in the arguments and in the
    // range: 576 x 4 = 2304 work-items.
    launch(*guidedFilterSAT,
           cvx::cl::KernelArgs(*guidedFilterSAT).arg(height).arg(width).arg(&image).arg(&scratch),
           cvx::cl::NDRange(height, filterLayers));
    launch(*transposeKernel,
           cvx::cl::KernelArgs(*transposeKernel).arg(height).arg(width).arg(&scratch).arg(&image),
           cvx::cl::NDRange(height, width, filterLayers), transposeLocalSize);
}

// Merges the frame's sums, the filtered layers and the running sums into accumBuffer, then
// converts that to bytes in outputBuffer.
void RaytraceQXECalculatorPathTrace::composeImage()
{
    launch(*composite, cvx::cl::KernelArgs(*composite)
                           .arg(accumulatedFrames)
                           .arg(intParamsBuffer.get())
                           .arg(pixelCounters.get())
                           .arg(frameSum0.get())
                           .arg(frameSum1.get())
                           .arg(pathAux1.get())
                           .arg(filteredLayer0.get())
                           .arg(filteredLayer1.get())
                           .arg(runningSum0.get())
                           .arg(runningSum2.get())
                           .arg(runningSum3.get())
                           .arg(runningSum1.get())
                           .arg(accumBuffer.get())
                           .arg(shadowMask.get()));
    // Optional, because the conversion below takes accumBuffer either way. outputBuffer is passed
    // here as well, but its final contents come from that conversion, which must stay last.
    if (intParams[RaytraceSettings::toneMapping] == 1)
        launch(*toneMapping, cvx::cl::KernelArgs(*toneMapping)
                                 .arg(guideImage.get())
                                 .arg(intParamsBuffer.get())
                                 .arg(pathColor.get())
                                 .arg(outputBuffer.get())
                                 .arg(accumBuffer.get()));
    launch(*convertToUChar,
           cvx::cl::KernelArgs(*convertToUChar).arg(accumBuffer.get()).arg(outputBuffer.get()));
}

// The common case of one work-item per pixel, with the group size left to the driver.
void RaytraceQXECalculatorPathTrace::launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args)
{
    launch(kernel, args, cvx::cl::NDRange(width, height));
}

// The caller has set the arguments on the kernel by the time this runs. OpenCL captures them at
// the enqueue, so the same kernel can be bound anew for its next launch while this one is still
// waiting.
void RaytraceQXECalculatorPathTrace::launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args,
                                            const cvx::cl::NDRange& global, const cvx::cl::NDRange& local)
{
    // OR keeps the status nonzero after any failure: 0 | -48 stays -48. The value is a real error
    // code only while a single kind of error has occurred, since two different codes mix their
    // bits.
    argumentStatus |= args.error();
    CVX_CL_CHECK(argumentStatus);
    enqueue(kernel, global, local);
}

// Launches a kernel whose arguments are already set, which trace needs for the intersection
// kernels; launch ends here too, so every launch made through either adds to the same status.
void RaytraceQXECalculatorPathTrace::enqueue(const cvx::cl::Kernel& kernel, const cvx::cl::NDRange& global,
                                             const cvx::cl::NDRange& local)
{
    enqueueStatus |= queue->enqueueNDRange(kernel, global, local);
    CVX_CL_CHECK(enqueueStatus);
}

// Undoes buildKernels. No frame may be rendered afterwards until the kernels have been built
// again.
void RaytraceQXECalculatorPathTrace::releaseKernels()
{
    // The pointers are cleared before the programs that own the kernels go, so none is left
    // dangling. transposeKernel is listed as well because it is a second pointer to one of the
    // three transposes.
    for (cvx::cl::Kernel** kernel : {&generateSkyMap,
                                     &conditionalDensity,
                                     &marginalDensity,
                                     &clearSkyColor,
                                     &generateSkyRay,
                                     &computeSkyColor,
                                     &generateRandomNumber,
                                     &clearAccumColorsIterative,
                                     &clearAccumColors,
                                     &clearBuffers,
                                     &generatePrimaryRays,
                                     &generateCosRay,
                                     &generateHitDataShadow,
                                     &generateHitDataPrim,
                                     &generateHitData,
                                     &writeStack,
                                     &upStack,
                                     &accumColors,
                                     &guidedCreateInputData,
                                     &guidedFilterSAT,
                                     &transposeKernel,
                                     &guidedFilterTransposeLocal16x16,
                                     &guidedFilterTransposeLocal8x8,
                                     &guidedFilterTransposeGlobal,
                                     &guidedFilter,
                                     &guidedFilterComp,
                                     &composite,
                                     &toneMapping,
                                     &convertToUChar})
        *kernel = nullptr;
    pathTraceProgram.reset();
    filterProgram.reset();
    skyProgram.reset();
    hitDataProgram.reset();
    RaytraceQXECalculator::releaseKernels();
}

// Resetting an empty pointer does nothing, so this may run before the first createBuffers or twice
// in a row. The generator states go too, and the next createBuffers draws new seeds.
void RaytraceQXECalculatorPathTrace::releaseBuffers()
{
    RaytraceQXECalculator::releaseBuffers();
    for (std::unique_ptr<cvx::cl::Buffer>* buffer : pixelBuffers())
        buffer->reset();
}

// Frees the base's scene buffers and the sky tables together; like releaseBuffers it may be
// repeated, and loadSceneData relies on that for its first call.
void RaytraceQXECalculatorPathTrace::releaseSceneData()
{
    RaytraceQXECalculator::releaseSceneData();
    skyDensity.reset();
    skyConditionalCdf.reset();
    skyRowIntegrals.reset();
    skyMarginalCdf.reset();
    skyMarginalDensity.reset();
}
