/*
 * Prepares one flow solver and moves frames through it. The constructor opens the video, creates
 * the queue, programs and memory, and decodes frame 1 as the first previous frame. From then on an
 * upload decodes a frame into the current slot and reads it back to the host, a compute solves
 * from the previous slot to the current one and exchanges them, and a read fetches the flow
 * colours on the OpenCL paths. Because the pyramids change slots along with the frames, a compute
 * builds just the current one.
 */
#include "tests/cl_driftel/TVL1Calculator.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/Timer.h"
#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "engine/files/RunContext.h"

#include <stdexcept>
#include <utility>

namespace
{
// The colour conversion the face detector's decoding uses too goes in front of the decode kernels.
const char* const yuvSource = "src_cl/common/image_filters/yuv_to_rgba.cl";
const char* const decodeSource = "src_cl/desktop/opticalflow_tvl1/oggDecode.cl";
// What the buffer and image programs share goes in front of each.
const char* const commonSource = "src_cl/desktop/opticalflow_tvl1/tvl1_common.cl";
const char* const bufferSource = "src_cl/desktop/opticalflow_tvl1/tvl1_bfr.cl";
const char* const imageSource = "src_cl/desktop/opticalflow_tvl1/tvl1_img.cl";
const char* const mediaFolder = "media/desktop/tvl1";

// Bytes per pixel of the device buffers, multiplied by pixel counts in createDeviceObjects. A 640
// x 480 RGBA float frame takes 307200 * 16 = 4915200 bytes. A kernel that changes its record
// layout needs the matching constant changed too.
constexpr size_t rgbaFloatBytes = 16;
constexpr size_t flowBytes = 8;
constexpr size_t recordBytes = 16;
constexpr size_t rhoBytes = 8;
} // namespace

TVL1Calculator::TVL1Calculator(int deviceIndex, const cvx::cl::ContextList& contexts,
                               const std::string& videoFileName, int frameCount, float fps, bool median,
                               bool localIteration, bool earlyExit, int codePath, bool unorm, bool binary)
    : frameCount(frameCount), fps(fps), median(median), localIteration(localIteration), earlyExit(earlyExit),
      codePath(codePath), unorm(unorm)
{
    // The context is borrowed from the list as a raw pointer, so it has to outlive the calculator.
    // The index picks the context; the device is then the first one in it.
    context = contexts.at(static_cast<size_t>(deviceIndex)).get();
    QXE::RunContext& run = context->servedRun();
    cvx::VideoLoadOptions options;
    options.what = "video " + videoFileName;
    video =
        std::make_unique<cvx::VideoFile>(run, run.readFolder().below(mediaFolder), videoFileName, options);
    width = video->width;
    height = video->height;
    queue = std::make_unique<cvx::cl::CommandQueue>(*context, context->device(0), 0);
    // Comes last because setup needs the video's size and the queue.
    setup(binary);
}

// Kernels go with their programs; the programs, then the queue before the memory objects.
TVL1Calculator::~TVL1Calculator()
{
    // These pointers refer to kernels inside the programs and own nothing, so they are cleared
    // before the programs go.
    kernels = Kernels();
    decodeProgram.reset();
    bufferProgram.reset();
    imageProgram.reset();
    queue.reset();
}

// The order matters: the level sizes feed the allocations, the programs supply the decode and
// pyramid kernels, and the host vectors must have their full size before the first upload reads
// back into them.
void TVL1Calculator::setup(bool binary)
{
    levelWidths[0] = width;
    levelHeights[0] = height;
    for (int i = 1; i < scales; ++i)
    {
        // Integer halving: 640 x 480 gives 320 x 240, 160 x 120, 80 x 60 and 40 x 30. An odd size
        // loses its last column or row, so 853 becomes 426.
        levelWidths[i] = levelWidths[i - 1] / 2;
        levelHeights[i] = levelHeights[i - 1] / 2;
    }
    loadPrograms(binary);
    createHostMemory();
    createDeviceObjects();
    createCpuPlanes();

    // The index starts at 1, so frame 1 is decoded into the current slot and the exchange moves it
    // to the previous one, leaving the current slot free for the next upload.
    upload(previousFrameIndex);
    exchangeFrames();
    // The one place where a pyramid is built for the previous slot. Later computes inherit it from
    // the frame before, so without this step the first solve would have no valid previous pyramid.
    if (codePath == bufferPath)
        buildPyramidBuffer(*frameBuffer[previous], pyramidBuffers[previous]);
    else if (codePath == imagePath)
        buildPyramidImage(*frameImage[previous], pyramidImages[previous]);
    else
        buildPyramidCpu(frameFloats[previous], cpu.intensity[previous]);
    isCpuDevice = cvx::cl::isCpuDevice(context->device(0));
}

// Loads the decode program and, on an OpenCL path, the solver program of that path. The host path
// still decodes on the device, into a buffer, so it takes the buffer decode kernel and leaves the
// other kernel pointers null.
void TVL1Calculator::loadPrograms(bool binary)
{
    cvx::cl::ProgramOptions options;
    // Has to agree with the frame image format chosen in createDeviceObjects, which tests the same
    // flag.
    if (unorm)
        options.addDefine("USE_UNORM");
    auto load = [&](std::vector<std::string> sources)
    { return cvx::cl::loadProgram(*context, sources, binary, options); };
    decodeProgram = load({yuvSource, decodeSource});
    if (codePath == bufferPath)
    {
        bufferProgram = load({commonSource, bufferSource});
        lookUpKernels(*bufferProgram, "oggDecodeBfr");
    }
    else if (codePath == imagePath)
    {
        imageProgram = load({commonSource, imageSource});
        lookUpKernels(*imageProgram, "oggDecodeImg");
    }
    else
        kernels.decode = &decodeProgram->kernel("oggDecodeBfr");
}

// The decode kernel comes from the decode program and the rest from the given one. The names must
// exist in both the buffer and the image program, since both go through here.
void TVL1Calculator::lookUpKernels(const cvx::cl::Program& program, const char* decodeName)
{
    kernels.decode = &decodeProgram->kernel(decodeName);
    kernels.gauss5x5 = &program.kernel("gauss5x5");
    kernels.initU = &program.kernel("init_u");
    kernels.gradInitP = &program.kernel("grad_init_p");
    kernels.warping = &program.kernel("warping");
    kernels.gradRhoC = &program.kernel("grad_rho_c");
    kernels.updateU = &program.kernel("update_u");
    kernels.updateP = &program.kernel("update_p");
    kernels.updateUP = &program.kernel("update_u_p");
    kernels.median3x3 = &program.kernel("median3x3");
    kernels.colorCode = &program.kernel("color_code");
    kernels.downSample = &program.kernel("binom5x5DownSample");
    kernels.upSample = &program.kernel("binom5x5UpSample");
}

// The read-backs write through raw data pointers, so the vectors get room for four components per
// pixel in advance.
void TVL1Calculator::createHostMemory()
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int slot : {current, previous})
    {
        frameBytes[slot].assign(pixels * 4, 0);
        frameFloats[slot].assign(pixels * 4, 0.0f);
    }
    flowColours.assign(pixels * 4, 0.0f);
}

// Creates the memory of both OpenCL paths whatever the code path is, so the memory cost is the
// same for a calculator that uses only one of them.
void TVL1Calculator::createDeviceObjects()
{
    using cvx::cl::Buffer;
    using cvx::cl::Image2D;
    // Four bytes per pixel with unorm, sixteen without. The colour image stays float in both
    // cases, because its read-back goes into the float vector flowColours.
    const cl_image_format frameFormat = {CL_RGBA,
                                         static_cast<cl_channel_type>(unorm ? CL_UNORM_INT8 : CL_FLOAT)};
    const cl_image_format floatFormat = {CL_RGBA, CL_FLOAT};
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t pixels = w * h;
    auto buffer = [&](size_t bytes) { return std::make_unique<Buffer>(*context, CL_MEM_READ_WRITE, bytes); };
    auto image = [&](const cl_image_format& format, size_t iw, size_t ih)
    { return std::make_unique<Image2D>(*context, CL_MEM_READ_WRITE, format, iw, ih); };

    for (int slot : {current, previous})
        frameBuffer[slot] = buffer(pixels * rgbaFloatBytes);
    colourBuffer = buffer(pixels * rgbaFloatBytes);
    for (int slot : {current, previous})
        frameImage[slot] = image(frameFormat, w, h);
    colourImage = image(floatFormat, w, h);
    for (int i = 0; i < scales; ++i)
    {
        const size_t lw = static_cast<size_t>(levelWidths[i]);
        const size_t lh = static_cast<size_t>(levelHeights[i]);
        pyramidBuffers[previous].push_back(buffer(lw * lh * sizeof(float)));
        pyramidBuffers[current].push_back(buffer(lw * lh * sizeof(float)));
        // Flow lives in buffers on the image path as well. The scratch buffer has the same size
        // because solveLevel swaps the two.
        flowBuffers.push_back(buffer(lw * lh * flowBytes));
        flowScratch.push_back(buffer(lw * lh * flowBytes));
        pyramidImages[previous].push_back(image(frameFormat, lw, lh));
        pyramidImages[current].push_back(image(frameFormat, lw, lh));
        gradientImages.push_back(image(frameFormat, lw, lh));
    }
    // The work memory from here on exists once, at level-0 size, and is reused by the smaller
    // levels. The gradient images above are the exception, with one per level.
    gradientBuffer = buffer(pixels * recordBytes);
    warpedBuffer = buffer(pixels * recordBytes);
    rhoBuffer = buffer(pixels * rhoBytes);
    for (auto& dual : dualBuffer)
        dual = buffer(pixels * recordBytes);
    warpedImage = image(frameFormat, w, h);
    for (auto& dual : dualImage)
        dual = image(frameFormat, w, h);
}

// Runs for the OpenCL paths too, as setup calls it without testing the code path. Flow and
// intensity are sized per level and start at zero.
void TVL1Calculator::createCpuPlanes()
{
    for (int i = 0; i < scales; ++i)
    {
        const size_t size = static_cast<size_t>(levelWidths[i]) * static_cast<size_t>(levelHeights[i]);
        for (auto& pyramid : cpu.intensity)
            pyramid[i].assign(size, 0.0f);
        cpu.u1[i].assign(size, 0.0f);
        cpu.u2[i].assign(size, 0.0f);
    }
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (std::vector<float>* plane :
         {&cpu.i1x,  &cpu.i1y, &cpu.i1w, &cpu.i1wx, &cpu.i1wy, &cpu.gradSq, &cpu.rhoC,
          &cpu.vx,   &cpu.vy,  &cpu.p11, &cpu.p12,  &cpu.p21,  &cpu.p22,    &cpu.div1,
          &cpu.div2, &cpu.u1x, &cpu.u1y, &cpu.u2x,  &cpu.u2y,  &cpu.scratch})
        plane->assign(size, 0.0f);
}

void TVL1Calculator::upload(int frameIndex)
{
    if (codePath == bufferPath)
        uploadFrameBuffer(frameIndex);
    else if (codePath == imagePath)
        uploadFrameImage(frameIndex);
    else
        uploadFrameCpu(frameIndex);
}

// The host solver takes its input from this read-back, so the float copy is needed for more than
// display.
void TVL1Calculator::uploadFrameCpu(int frameIndex)
{
    uploadFrame(frameIndex, *frameBuffer[current]);
    CVX_CL_CHECK(queue->readBuffer(*frameBuffer[current], frameFloats[current].data()));
}

// Here the solver reads the device buffer directly; the read-back supplies the picture that is
// drawn beside the flow.
void TVL1Calculator::uploadFrameBuffer(int frameIndex)
{
    uploadFrameCpu(frameIndex);
}

void TVL1Calculator::uploadFrameImage(int frameIndex)
{
    uploadFrame(frameIndex, *frameImage[current]);
    // The host vector must match the image's pixel size: a float image read into the byte vector
    // would write sixteen bytes per pixel into room for four.
    if (unorm)
        CVX_CL_CHECK(queue->readImage(*frameImage[current], frameBytes[current].data()));
    else
        CVX_CL_CHECK(queue->readImage(*frameImage[current], frameFloats[current].data()));
}

// Decodes one frame, copies its three planes to the device and launches the conversion into the
// target, which may be a buffer or an image as long as the decode kernel looked up matches it.
void TVL1Calculator::uploadFrame(int frameIndex, const cvx::cl::MemObject& target)
{
    previousFrameIndex = currentFrameIndex;
    currentFrameIndex = frameIndex;
    // Frames are addressed by time: index 50 at 25 fps is 2.0 seconds.
    video->decodeAt(static_cast<float>(frameIndex) / fps, false);
    cvx::VideoPlanes frame;
    if (!planes.take(*video, frame))
    {
        // The cancel stops a decode before its first frame: the run ends cancelled, not failed.
        context->servedRun().stopIfCancelled();
        throw std::runtime_error("No frame decoded from " + video->name);
    }

    const size_t h = static_cast<size_t>(height);
    const size_t ySize = h * static_cast<size_t>(frame.yStride);
    const size_t uSize = h * static_cast<size_t>(frame.uStride);
    const size_t vSize = h * static_cast<size_t>(frame.vStride);
    // The strides are known only once a frame has been decoded, so the plane buffers are created
    // by the first upload and reused by later ones.
    if (!yPlane)
    {
        yPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY, ySize);
        uPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY, uSize);
        vPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY, vSize);
    }
    // A later frame with wider rows than the first would overrun the plane buffers.
    if (ySize > yPlane->size() || uSize > uPlane->size() || vSize > vPlane->size())
        throw std::runtime_error("Frame layout changed within " + video->name);
    CVX_CL_CHECK(queue->writeBufferRange(*yPlane, true, 0, ySize, frame.y));
    // The chroma planes have half the rows. With height 480 and a stride of 320, uSize is 153600
    // and the 76800 bytes written are 240 rows.
    CVX_CL_CHECK(queue->writeBufferRange(*uPlane, true, 0, uSize / 2, frame.u));
    CVX_CL_CHECK(queue->writeBufferRange(*vPlane, true, 0, vSize / 2, frame.v));

    cvx::cl::KernelArgs args(*kernels.decode);
    args.arg(&target).arg(yPlane.get()).arg(uPlane.get()).arg(vPlane.get());
    args.arg(frame.yStride).arg(frame.uStride).arg(frame.vStride).arg(frame.halfWidth).arg(frame.halfHeight);
    launch(*kernels.decode, args, static_cast<size_t>(width), h);
}

// Builds the current pyramid only. The exchange has to follow the solve and the colour coding, and
// the pyramids swap along with the frames so that this frame's pyramid is the next solve's
// previous one.
void TVL1Calculator::computeCpu()
{
    buildPyramidCpu(frameFloats[current], cpu.intensity[current]);
    solveCpu();
    colourCodeCpu();
    exchangeFrames();
    std::swap(cpu.intensity[current], cpu.intensity[previous]);
}

void TVL1Calculator::compute()
{
    if (codePath == bufferPath)
        computeBuffer();
    else if (codePath == imagePath)
        computeImage();
    else
        computeCpu();
}

// Swaps handles and vectors, so no pixels are copied. The four forms move together to keep host
// copies and device memory on the same frame; the pyramids are left to the callers, as each path
// has its own.
void TVL1Calculator::exchangeFrames()
{
    std::swap(frameBytes[current], frameBytes[previous]);
    std::swap(frameFloats[current], frameFloats[previous]);
    std::swap(frameBuffer[current], frameBuffer[previous]);
    std::swap(frameImage[current], frameImage[previous]);
}

// Valid after a computeBuffer, which is what fills the colour buffer.
void TVL1Calculator::readFlowBuffer()
{
    CVX_CL_CHECK(queue->readBuffer(*colourBuffer, flowColours.data()));
}

void TVL1Calculator::readFlowImage()
{
    CVX_CL_CHECK(queue->readImage(*colourImage, flowColours.data()));
}

float TVL1Calculator::timeOneFrame()
{
    // A CPU device is timed on the buffer path alone and other devices on the image path alone. A
    // host-path calculator returns here too, before its null updateUP pointer could be used below.
    if (codePath != (isCpuDevice ? bufferPath : imagePath))
        return notApplicable;
    // The fused kernel runs in groups of 16 * 16 = 256 work-items, so a limit of 128 rules it out.
    if (localIteration && kernels.updateUP->maxWorkGroupSize() < localIterationGroup * localIterationGroup)
        return notApplicable;
    // After this both slots hold frame 1, so the timed compute needs no upload and solves frame 1
    // against itself. The number of launches does not depend on the picture, only on the sizes and
    // settings.
    runOnceUntimed();
    cvx::markCandidateTiming(static_cast<std::size_t>(codePath), cvx::CandidateTiming::starts);
    cvx::Timer timer;
    timer.reset();
    timer.start();
    compute();
    timer.stop();
    cvx::markCandidateTiming(static_cast<std::size_t>(codePath), cvx::CandidateTiming::ends);
    // Microseconds to milliseconds: 12500 becomes 12.5.
    return static_cast<float>(timer.elapsedUs() / 1000.0);
}

void TVL1Calculator::runOnceUntimed()
{
    upload(1);
    compute();
}

// Gives no group size, which leaves the choice to the OpenCL runtime, so sizes such as 853 need no
// rounding.
void TVL1Calculator::launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t globalX,
                            size_t globalY)
{
    // The argument calls are chained without checks, so an error in one of them surfaces here,
    // ahead of the enqueue.
    CVX_CL_CHECK(args.error());
    CVX_CL_CHECK(queue->enqueueNDRange(kernel, cvx::cl::NDRange(globalX, globalY)));
}

// For kernels that need a fixed group. The caller must pass global sizes that are multiples of the
// local ones.
void TVL1Calculator::launch(const cvx::cl::Kernel& kernel, const cvx::cl::KernelArgs& args, size_t globalX,
                            size_t globalY, size_t localX, size_t localY)
{
    CVX_CL_CHECK(args.error());
    CVX_CL_CHECK(
        queue->enqueueNDRange(kernel, cvx::cl::NDRange(globalX, globalY), cvx::cl::NDRange(localX, localY)));
}
