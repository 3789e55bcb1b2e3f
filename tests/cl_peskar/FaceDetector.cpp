/*
 * Finds faces in video frames by running a Haar cascade on an OpenCL device. Decoded Y, U and V
 * planes are uploaded and turned into an RGBA frame, the frame into an intensity plane, and that
 * into two integral planes, one of values and one of squares, which the cascade kernel reads to
 * write one result word per scan window. Reading back then fetches the frame and the results,
 * merges neighbouring hits and draws them into the host pixels. The calls build on each other:
 * init supplies the context, setVideo the dimensions and planes, setWindows the window list, and
 * only then can decodeFrame, detect, tune and readBack work. The mode fixes whether planes are
 * buffers or images, and the current launch (kernel, local size and two flags) is shared by tuning
 * and detection.
 */
#include "tests/cl_peskar/FaceDetector.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/Timer.h"
#include "cvx/cl/Base.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/DeviceQuery.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "cvx/media/Image.h"
#include "cvx/media/VideoFile.h"
#include "engine/files/RunContext.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr const char* mediaFolder = "media/common/facedetect";
constexpr const char* floatPlaneFormat = "CL_R + CL_FLOAT";
constexpr const char* floatRgbaFormat = "CL_RGBA + CL_FLOAT";

// Each tree's rectangle k as four bytes (x, y, width, height) and its weight.
struct RectArrays
{
    // Both arrays grow in tree order, four bytes and one float per tree, so element i always
    // belongs to tree i and each array uploads as 4 bytes times the number of trees.
    std::vector<std::uint8_t> rects;
    std::vector<float> weights;
};

} // namespace

// Only host work happens here: the cascade is parsed so that its trees are ready when init uploads
// them to the device.
FaceDetector::FaceDetector(const std::string& cascadeXml, int detectorMode)
    : mode(detectorMode), cascade(cascadeXml)
{
    cascade.parse();
}

FaceDetector::~FaceDetector()
{
    // The queue goes first: its release waits for the work still using the memory below.
    queue.reset();
}

// The order matters: the programs need the context, the kernel lookup needs the programs, and the
// cascade upload needs the context again. The context is borrowed from the list with get(), so it
// has to stay alive as long as this detector.
void FaceDetector::init(int index, const cvx::cl::ContextList& contexts, bool binary)
{
    deviceIndex = index;
    context = contexts.at(static_cast<size_t>(index)).get();
    queue = std::make_unique<cvx::cl::CommandQueue>(*context, context->device(0), 0);
    isCpu = cvx::cl::isCpuDevice(context->device(0));

    cvx::cl::ProgramOptions options;
    // All three programs get the same define, so that their kernels agree with the kind of plane
    // createPlanes allocates. Any mode other than imageMode counts as buffer mode, here as in
    // createPlanes, detect and readBack.
    options.addDefine(mode == imageMode ? "USEIMG" : "USEBUFF");
    oggProgram = cvx::cl::loadProgram(
        *context, {"src_cl/common/image_filters/yuv_to_rgba.cl", "src_cl/common/image_filters/oggdecode.cl"},
        binary, options);
    integralProgram = cvx::cl::loadProgram(
        *context, {"src_cl/common/facedetect/sat.cl", "src_cl/common/facedetect/createintensity.cl"}, binary,
        options);
    cascadeProgram =
        cvx::cl::loadProgram(*context, {"src_cl/common/facedetect/violajones.cl"}, binary, options);
    lookUpKernels();
    uploadCascade();
}

// The pointers refer to kernels reached through the three programs, so loading a program again
// means looking its kernels up again.
void FaceDetector::lookUpKernels()
{
    oggDecodeKernel = &oggProgram->kernel("oggDecode");
    createIntensityKernel = &integralProgram->kernel("createIntensity");
    integralStep1Kernel = &integralProgram->kernel("integralStep1");
    integralStep2Kernel = &integralProgram->kernel("integralStep2");
    transposeGlobalKernel = &integralProgram->kernel("transposeGlobal");
    transposeLocal16x16Kernel = &integralProgram->kernel("transposeLocal16x16");
    transposeLocal8x8Kernel = &integralProgram->kernel("transposeLocal8x8");
    satVerticalKernel = &integralProgram->kernel("satVertical_image");
    satHorizontalKernel = &integralProgram->kernel("satHorizontal_image");
    naiveKernel = &cascadeProgram->kernel("violaJones_NAIVE");
    lws32Kernel = &cascadeProgram->kernel("violaJones_LWS32");
    lws64Kernel = &cascadeProgram->kernel("violaJones_LWS64");
    // A starting choice, so that detect can run without tune having been called; useLaunch
    // replaces it.
    currentKernel = naiveKernel;
}

// Splits the trees into parallel arrays, one element per tree: four floats (16 bytes) for
// threshold, both leaf values and rectangle count, and for each of the three rectangle slots four
// bytes of geometry and a float weight.
void FaceDetector::uploadCascade()
{
    const std::vector<HaarTree>& trees = cascade.trees();
    std::vector<float> treeData;
    RectArrays rects[3];
    for (const HaarTree& tree : trees)
    {
        treeData.insert(treeData.end(), {tree.threshold, tree.leftValue, tree.rightValue,
                                         static_cast<float>(tree.rectCount)});
        // All three slots are stored even when rectCount is smaller; skipping one would shift the
        // later trees in that slot's arrays out of step with treeData.
        for (int k = 0; k < 3; ++k)
        {
            const HaarRect& r = tree.rects[k];
            // Cascade rectangles lie within the cascade window, far below 256.
            for (int v : {r.x, r.y, r.width, r.height})
                rects[k].rects.push_back(static_cast<std::uint8_t>(v & 0xff));
            rects[k].weights.push_back(r.weight);
        }
    }
    const size_t n = trees.size();
    // With CL_MEM_COPY_HOST_PTR the data is copied while the buffer is created, so the local
    // vectors may go away when this method returns.
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR;
    treeBuffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 16, treeData.data());
    rect0Buffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[0].rects.data());
    rect1Buffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[1].rects.data());
    rect2Buffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[2].rects.data());
    rect0WeightBuffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[0].weights.data());
    rect1WeightBuffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[1].weights.data());
    rect2WeightBuffer = std::make_unique<cvx::cl::Buffer>(*context, flags, n * 4, rects[2].weights.data());
}

// Drops everything tied to the previous video, then opens the new one and sizes the host and plane
// memory from it. The scan windows are left alone although they were laid out for the old width
// and height, so setWindows has to be called again after a change of dimensions.
void FaceDetector::openVideo(const std::string& fileName)
{
    outputPixels.clear();
    frame.reset();
    intensity.reset();
    integralSum.reset();
    integralSquares.reset();
    columnSum.reset();
    columnSquares.reset();
    video.reset();
    yPlane.reset();
    uPlane.reset();
    vPlane.reset();

    QXE::RunContext& run = context->servedRun();
    cvx::VideoLoadOptions options;
    options.what = "video " + fileName;
    video = std::make_unique<cvx::VideoFile>(run, run.readFolder().below(mediaFolder), fileName, options);
    width = video->width;
    height = video->height;
    cvx::VideoPlanes planes;
    // The first frame is decoded here for its strides, which size the plane buffers below; its
    // pixels are not uploaded. The device frame starts from the initial pixels given to
    // createPlanes instead.
    if (video->decodeAt(0.0f, false) < 0 || !topDown.take(*video, planes))
    {
        // The cancel stops a decode before its first frame: the run ends cancelled, not failed.
        run.stopIfCancelled();
        throw std::runtime_error("No decodable first frame in " + fileName);
    }

    const size_t h = static_cast<size_t>(height);
    // A chroma plane has half as many rows as the luma plane, hence the division by 2. For a
    // height of 720 with strides of 1280 and 640, Y takes 921600 bytes and U and V 230400 each.
    // decodeFrame holds every later frame to these exact sizes.
    yPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY,
                                               h * static_cast<size_t>(planes.yStride));
    uPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY,
                                               h * static_cast<size_t>(planes.uStride) / 2);
    vPlane = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY,
                                               h * static_cast<size_t>(planes.vStride) / 2);
    // Four bytes per pixel, allocated in full now because readBack copies the device frame
    // straight into this memory and drawRectangle then writes into it by index.
    outputPixels.assign(h * static_cast<size_t>(width) * 4, 0);
}

void FaceDetector::createPlanes(const std::uint8_t* initialPixels)
{
    if (mode == imageMode)
        createImagePlanes(initialPixels);
    else
        createBufferPlanes(initialPixels);
}

// openVideo has to come first, since the planes take their dimensions from it. initialPixels must
// point to at least width x height x 4 bytes, all of which are copied into the frame.
void FaceDetector::setVideo(const std::string& fileName, const std::uint8_t* initialPixels)
{
    openVideo(fileName);
    createPlanes(initialPixels);
}

// The picture can only be checked once the video is open, because the video's width and height are
// what it has to match.
void FaceDetector::setVideo(const std::string& fileName, const cvx::Image& initial,
                            const std::string& pictureName)
{
    openVideo(fileName);
    // The frame is filled from the picture's first width x height x 4 bytes.
    if (initial.format != cvx::Image::RGBA || initial.width != static_cast<unsigned>(width) ||
        initial.height != static_cast<unsigned>(height))
        throw std::runtime_error(
            zu::format("Unsupported picture: %s must be an 8-bit RGBA PNG of %sx%s pixels, "
                       "the size of %s",
                       pictureName, width, height, fileName));
    createPlanes(initial.pixels.data());
}

// Every working plane gets the same byte count as the frame. A plane can therefore hold its data
// as width x height or turned to height x width, which buildIntegralBuffers depends on.
void FaceDetector::createBufferPlanes(const std::uint8_t* initialPixels)
{
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // The runtime copies from the host pointer at creation and never writes it.
    frame.buffer = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                                     bytes, const_cast<std::uint8_t*>(initialPixels));
    for (DevicePlane* plane : {&intensity, &columnSum, &integralSum, &columnSquares, &integralSquares})
        plane->buffer = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_WRITE, bytes);
}

void FaceDetector::createImagePlanes(const std::uint8_t* initialPixels)
{
    // A single-channel float image is used where the context lists that format. Otherwise each
    // value sits in an RGBA float pixel, which costs 16 bytes instead of 4 but lets the same steps
    // run.
    const bool single = context->imageFormats2D().count(floatPlaneFormat) != 0;
    zu::log::report(zu::log::INFO,
                    zu::format("image format: %s", single ? floatPlaneFormat : floatRgbaFormat));
    const cl_image_format planeFormat = {static_cast<cl_channel_order>(single ? CL_R : CL_RGBA), CL_FLOAT};
    const cl_image_format frameFormat = {CL_RGBA, CL_UNORM_INT8};
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    frame.image =
        std::make_unique<cvx::cl::Image2D>(*context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, frameFormat, w,
                                           h, 0, const_cast<std::uint8_t*>(initialPixels));
    for (DevicePlane* plane : {&intensity, &columnSum, &integralSum, &columnSquares, &integralSquares})
        plane->image = std::make_unique<cvx::cl::Image2D>(*context, CL_MEM_READ_WRITE, planeFormat, w, h);
}

// Puts x in the top 12 bits, y in the next 12 and the size in the low 8: x = 6, y = 3 and size 40
// give 0x00600328. Nothing is masked, so a value too large would spill into its neighbour;
// setWindows checks the limits before calling. The height is not stored because scan windows are
// square.
std::uint32_t FaceDetector::packWindow(const ScanWindow& window)
{
    return (static_cast<std::uint32_t>(window.x) << 20) | (static_cast<std::uint32_t>(window.y) << 8) |
           static_cast<std::uint32_t>(window.width);
}

// Lays out the windows for each size and step, uploads them packed and returns how many there are.
// Entry i of windows, packedWindows and windowResults, and word i of both device buffers, all
// describe the same window. It needs the video's dimensions, and a length mismatch throws before
// the old list is touched.
int FaceDetector::setWindows(const std::vector<int>& sizes, const std::vector<int>& steps)
{
    if (sizes.size() != steps.size())
        throw std::runtime_error("Scan windows: the size and step lists differ in length");
    windowBuffer.reset();
    resultBuffer.reset();
    windowResults.clear();
    windows.clear();
    packedWindows.clear();

    for (size_t k = 0; k < sizes.size(); ++k)
    {
        const int s = sizes[k];
        const int e = steps[k];
        // A size that does not fit the frame, or a size or step below 1, is passed over without an
        // error. The step test also protects the divisions below from zero.
        if (s < 1 || e < 1 || s > width || s > height)
            continue;
        // Rounding down leaves at least one step free at the right and bottom edges. For width
        // 1280, size 40 and step 3, nx is 413, the last x is 1236 and that window ends at 1276.
        // drawRectangle relies on this gap, as it paints the column and row just past a window.
        const int nx = (width - s) / e;
        const int ny = (height - s) / e;
        if (nx == 0 || ny == 0)
            continue;
        if (s >= packedSizeLimit)
            throw std::runtime_error(zu::format(
                "Scan window size %s does not fit a packed window word (below %s)", s, packedSizeLimit));
        // The largest origin is what has to fit, not the window's far edge: in the case of 413
        // positions with step 3 that is 1236.
        if ((nx - 1) * e >= packedCoordinateLimit || (ny - 1) * e >= packedCoordinateLimit)
            throw std::runtime_error(
                zu::format("Scan windows of size %s reach beyond the packed coordinates (below %s)", s,
                           packedCoordinateLimit));
        for (int x = 0; x < nx; ++x)
            for (int y = 0; y < ny; ++y)
            {
                const ScanWindow window{x * e, y * e, s, s};
                windows.push_back(window);
                packedWindows.push_back(packWindow(window));
            }
    }

    const size_t count = windows.size();
    // A buffer of no bytes is an OpenCL error; an empty list keeps one unused word.
    const size_t bytes = std::max<size_t>(count, 1) * 4;
    std::uint32_t unused = 0;
    windowBuffer = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                                                     count ? packedWindows.data() : &unused);
    resultBuffer = std::make_unique<cvx::cl::Buffer>(*context, CL_MEM_WRITE_ONLY, bytes);
    // Starting from zeros means no window counts as a hit until results have been read back.
    windowResults.assign(count, 0);
    return static_cast<int>(count);
}

// Replaces the device frame with the video picture at the given time: the planes are uploaded and
// a kernel with one work-item per pixel writes the frame. The kernel is only enqueued here, and
// detect does the waiting. It returns the status of that launch.
int FaceDetector::decodeFrame(float seconds)
{
    video->decodeAt(seconds, false);
    cvx::VideoPlanes planes;
    if (!topDown.take(*video, planes))
        throw std::runtime_error("No decoded frame in " + video->name);
    const size_t h = static_cast<size_t>(height);
    // A frame with wider rows than the first one would overrun the plane buffers.
    if (h * static_cast<size_t>(planes.yStride) != yPlane->size() ||
        h * static_cast<size_t>(planes.uStride) / 2 != uPlane->size() ||
        h * static_cast<size_t>(planes.vStride) / 2 != vPlane->size())
        throw std::runtime_error("Frame layout changed within " + video->name);
    CVX_CL_CHECK(queue->writeBuffer(*yPlane, planes.y));
    CVX_CL_CHECK(queue->writeBuffer(*uPlane, planes.u));
    CVX_CL_CHECK(queue->writeBuffer(*vPlane, planes.v));

    cvx::cl::KernelArgs args(*oggDecodeKernel);
    args.arg(frame.get()).arg(yPlane.get()).arg(uPlane.get()).arg(vPlane.get());
    args.arg(planes.yStride)
        .arg(planes.uStride)
        .arg(planes.vStride)
        .arg(planes.halfWidth)
        .arg(planes.halfHeight);
    CVX_CL_CHECK(args.error());
    const cl_int status = queue->enqueueNDRange(
        *oggDecodeKernel, cvx::cl::NDRange(static_cast<size_t>(width), static_cast<size_t>(height)));
    CVX_CL_CHECK(status);
    return status;
}

// Runs one full pass over the frame now on the device, without loading a new one, which is what
// lets measure repeat it. The closing finish waits for the queued work, so a timer around this
// call covers the computation and not just the enqueueing.
int FaceDetector::detect()
{
    if (mode == imageMode)
        buildIntegralImages();
    else
        buildIntegralBuffers();
    runCascade();
    const cl_int status = queue->finish();
    CVX_CL_CHECK(status);
    return status;
}

void FaceDetector::createIntensityPlane()
{
    cvx::cl::KernelArgs args(*createIntensityKernel);
    args.arg(frame.get()).arg(intensity.get());
    CVX_CL_CHECK(args.error());
    CVX_CL_CHECK(queue->enqueueNDRange(
        *createIntensityKernel, cvx::cl::NDRange(static_cast<size_t>(width), static_cast<size_t>(height))));
}

// Works in two passes: one work-item per column fills columnSum and columnSquares, then one per
// row turns those into the integral planes. The second pass reads the first one's output, so they
// cannot be swapped.
void FaceDetector::buildIntegralImages()
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    createIntensityPlane();

    cvx::cl::KernelArgs vertical(*satVerticalKernel);
    vertical.arg(intensity.get()).arg(columnSum.get()).arg(columnSquares.get());
    CVX_CL_CHECK(vertical.error());
    CVX_CL_CHECK(queue->enqueueNDRange(*satVerticalKernel, cvx::cl::NDRange(w)));

    cvx::cl::KernelArgs horizontal(*satHorizontalKernel);
    horizontal.arg(columnSum.get())
        .arg(integralSum.get())
        .arg(columnSquares.get())
        .arg(integralSquares.get());
    CVX_CL_CHECK(horizontal.error());
    CVX_CL_CHECK(queue->enqueueNDRange(*satHorizontalKernel, cvx::cl::NDRange(h)));
}

// Sums columns, transposes, sums again and transposes back, with columnSum and integralSum (and
// the squares pair) trading places as source and target. With inclusive sums, rows 1 2 / 3 4
// become 1 2 / 4 6, transposed 1 4 / 2 6, summed 1 4 / 3 10, and transposed back 1 3 / 4 10, where
// the last value is the total. The integral planes are therefore valid only after the final
// transposes.
void FaceDetector::buildIntegralBuffers()
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    createIntensityPlane();

    cvx::cl::KernelArgs columns(*integralStep1Kernel);
    columns.arg(intensity.get()).arg(columnSum.get()).arg(columnSquares.get()).arg(height);
    CVX_CL_CHECK(columns.error());
    CVX_CL_CHECK(queue->enqueueNDRange(*integralStep1Kernel, cvx::cl::NDRange(w)));

    transpose(width, height, columnSum, integralSum);
    transpose(width, height, columnSquares, integralSquares);

    cvx::cl::KernelArgs rows(*integralStep2Kernel);
    rows.arg(integralSum.get())
        .arg(columnSum.get())
        .arg(integralSquares.get())
        .arg(columnSquares.get())
        .arg(width);
    CVX_CL_CHECK(rows.error());
    CVX_CL_CHECK(queue->enqueueNDRange(*integralStep2Kernel, cvx::cl::NDRange(h)));

    // The planes now hold the turned picture, so the source is height wide and width high; the
    // arguments are reversed from the first pair of calls.
    transpose(height, width, columnSum, integralSum);
    transpose(height, width, columnSquares, integralSquares);
}

// Takes the source's width and height, and picks the largest tile the device can run: a 16x16 tile
// needs 256 work-items in a group and an 8x8 tile 64. A GPU whose limit is 128 thus gets 8x8
// tiles, and one below 64 the plain form.
void FaceDetector::transpose(int w, int h, const DevicePlane& source, const DevicePlane& destination)
{
    // The tiled forms need their whole tile in one work-group; CPUs do best with plain copies.
    cvx::cl::Kernel* kernel = transposeGlobalKernel;
    cvx::cl::NDRange local;
    if (!isCpu && transposeLocal16x16Kernel->maxWorkGroupSize() >= 256)
    {
        // Before OpenCL 2.0 the global size must be a multiple of the local size, so a tiled
        // launch wants both dimensions divisible by the tile side. 1280 x 720 suits 16 as well as
        // 8.
        kernel = transposeLocal16x16Kernel;
        local = cvx::cl::NDRange(16, 16);
    }
    else if (!isCpu && transposeLocal8x8Kernel->maxWorkGroupSize() >= 64)
    {
        kernel = transposeLocal8x8Kernel;
        local = cvx::cl::NDRange(8, 8);
    }
    cvx::cl::KernelArgs args(*kernel);
    args.arg(w).arg(h).arg(source.get()).arg(destination.get());
    CVX_CL_CHECK(args.error());
    CVX_CL_CHECK(queue->enqueueNDRange(
        *kernel, cvx::cl::NDRange(static_cast<size_t>(w), static_cast<size_t>(h)), local));
}

// Launches whichever kernel useLaunch selected. All three variants take the same arguments in the
// same order, so only the launch shape below differs between them. The window count is passed
// along because the global size may be rounded up past it.
int FaceDetector::runCascade()
{
    const int n = static_cast<int>(windows.size());
    cvx::cl::KernelArgs args(*currentKernel);
    args.arg(treeBuffer.get()).arg(rect0Buffer.get()).arg(rect0WeightBuffer.get());
    args.arg(rect1Buffer.get())
        .arg(rect1WeightBuffer.get())
        .arg(rect2Buffer.get())
        .arg(rect2WeightBuffer.get());
    args.arg(resultBuffer.get()).arg(windowBuffer.get()).arg(integralSum.get()).arg(integralSquares.get());
    args.arg(cascade.stageCount()).arg(n).arg(width);
    CVX_CL_CHECK(args.error());

    const size_t count = static_cast<size_t>(n);
    // No windows, nothing to classify (and a global size of 0 is an OpenCL error).
    if (count == 0)
        return CL_SUCCESS;
    // Padding of the one-work-item form: its work-items past the last window write nothing.
    constexpr size_t defaultRound = 1024;
    // Rounds up to a whole multiple: 93338 windows with a multiple of 1024 become 94208, and an
    // exact multiple stays as it is.
    auto roundUp = [](size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; };
    // The empty local size has to be tested first, because the last branch divides by
    // localSize.sizes[0]. The group variants spend 32 or 64 work-items on each window, so their
    // global size is a multiple of the group without rounding.
    cl_int status;
    if (localSize.dimensions == 0)
        status = queue->enqueueNDRange(*currentKernel, cvx::cl::NDRange(roundUp(count, defaultRound)));
    else if (useLws32)
        status = queue->enqueueNDRange(*currentKernel, cvx::cl::NDRange(count * 32), cvx::cl::NDRange(32));
    else if (useLws64)
        status = queue->enqueueNDRange(*currentKernel, cvx::cl::NDRange(count * 64), cvx::cl::NDRange(64));
    else
        status = queue->enqueueNDRange(
            *currentKernel,
            cvx::cl::NDRange(static_cast<size_t>(static_cast<int>(roundUp(count, localSize.sizes[0])))),
            localSize);
    CVX_CL_CHECK(status);
    return status;
}

// Repeats detect until the passes add up to 100 ms and returns their mean in whole microseconds.
// Passes of 30 ms stop after the fourth, at 120 ms, with a mean of 30000. The loop runs at least
// once, so the division is never by zero, and a pass longer than 100 ms is measured just once.
std::uint32_t FaceDetector::measure()
{
    // Long enough a stretch of passes that one slow pass does not decide the choice.
    constexpr std::uint32_t stretchUs = 100000;
    cvx::Timer timer;
    std::uint32_t passes = 0;
    do
    {
        timer.start();
        detect();
        timer.stop();
        ++passes;
    } while (static_cast<std::uint32_t>(timer.elapsedUs()) < stretchUs);
    const std::uint32_t mean = static_cast<std::uint32_t>(timer.elapsedUs()) / passes;
    zu::log::report(zu::log::INFO,
                    zu::format("tune %s - %s", currentKernel->name(), int(localSize.sizes[0])));
    zu::log::report(zu::log::INFO, zu::format("\t%s ms", static_cast<float>(mean / 1000.0f)));
    return mean;
}

// Lists the launches worth timing on this device. A CPU gets only the plain launch with no local
// size. Elsewhere, a limit of 256 adds local sizes 32, 64, 128 and 256, followed by the group
// variants the device can hold. tune depends on this order: the one-work-item kernel first, the
// group variants last.
std::vector<CascadeLaunch> FaceDetector::tuningCandidates() const
{
    std::vector<CascadeLaunch> candidates = {{naiveKernel, cvx::cl::NDRange(), false, false}};
    if (isCpu)
        return candidates;
    const size_t cap = std::min<size_t>(naiveKernel->maxWorkGroupSize(), 256);
    for (size_t size = 32; size <= cap; size *= 2)
        candidates.push_back({naiveKernel, cvx::cl::NDRange(size), false, false});
    // The group variants: one window per work-group of 32 or 64.
    if (lws32Kernel->maxWorkGroupSize() >= 32)
        candidates.push_back({lws32Kernel, cvx::cl::NDRange(32), true, false});
    if (lws64Kernel->maxWorkGroupSize() >= 64)
        candidates.push_back({lws64Kernel, cvx::cl::NDRange(64), false, true});
    return candidates;
}

// All four values change together because runCascade reads them together; a flag left over from
// another launch would give the kernel the wrong global size.
void FaceDetector::useLaunch(const CascadeLaunch& launch)
{
    currentKernel = launch.kernel;
    localSize = launch.localSize;
    useLws32 = launch.lws32;
    useLws64 = launch.lws64;
}

// Times every candidate on the current frame and windows, leaves the winner selected for later
// detect calls and returns its mean time in microseconds. A frame and a window list must therefore
// be in place beforehand.
std::uint32_t FaceDetector::tune()
{
    const std::vector<CascadeLaunch> candidates = tuningCandidates();
    // The first callback runs a pass without timing it and the second returns a measured time.
    // Each selects its own launch, so neither depends on which candidate ran before it.
    const cvx::CandidateTimes timed = cvx::timeCandidates(
        candidates.size(),
        [&](size_t i)
        {
            useLaunch(candidates[i]);
            detect();
        },
        [&](size_t i)
        {
            useLaunch(candidates[i]);
            return std::int64_t(measure());
        });

    // The one-work-item kernel's fastest local size (the earlier one on a tie), unless a group
    // variant is strictly faster than it and than the other group variant.
    auto firstOf = [&](const cvx::cl::Kernel* kernel)
    {
        auto isOf = [&](const CascadeLaunch& c) { return c.kernel == kernel; };
        return static_cast<size_t>(std::find_if(candidates.begin(), candidates.end(), isOf) -
                                   candidates.begin());
    };
    // For a kernel that is not on the list, firstOf yields candidates.size(), which becomes
    // notMeasured here. That value has to compare above real times, so that an absent variant
    // loses without holding back the other one.
    auto timeAt = [&](size_t i)
    { return i < candidates.size() ? static_cast<std::uint32_t>(timed.timesUs[i]) : notMeasured; };
    const size_t group32 = firstOf(lws32Kernel);
    const size_t group64 = firstOf(lws64Kernel);
    // The group variants come after every local size of the one-work-item kernel.
    const auto naiveEnd = timed.timesUs.begin() + std::ptrdiff_t(std::min(group32, group64));
    // This range is never empty, because the list always opens with the one-work-item kernel. On a
    // CPU both group indices equal the list's size, 1, and the range is that single entry.
    size_t chosen = cvx::fastestCandidate(std::vector<std::int64_t>(timed.timesUs.begin(), naiveEnd));
    const std::uint32_t best = timeAt(chosen);
    const std::uint32_t t32 = timeAt(group32);
    const std::uint32_t t64 = timeAt(group64);
    // With a best local size of 700 us and group times of 650 and 600, the 64 variant wins. If
    // both groups took 600, neither test would hold and the one-work-item kernel would stay.
    if (t32 < t64 && t32 < best)
        chosen = group32;
    else if (t64 < t32 && t64 < best)
        chosen = group64;
    // Timing leaves some other candidate selected, so the winner has to be put back before
    // returning.
    useLaunch(candidates[chosen]);
    zu::log::report(zu::log::INFO,
                    zu::format("best kernel %s - %s", currentKernel->name(), int(localSize.sizes[0])));
    return timeAt(chosen);
}

// Fetches the frame and the results of the last detect, then draws the merged hits on the host
// copy only. The frame must be read before the drawing, since the copy overwrites outputPixels and
// with it the previous rectangles. It returns the number of positive windows before merging.
int FaceDetector::readBack()
{
    if (mode == imageMode)
        CVX_CL_CHECK(queue->readImage(*frame.image, outputPixels.data()));
    else
        CVX_CL_CHECK(queue->readBuffer(*frame.buffer, outputPixels.data()));
    CVX_CL_CHECK(queue->readBuffer(*resultBuffer, windowResults.data()));
    std::vector<ScanWindow> rects;
    return groupDetections(rects, true);
}

namespace
{

struct Centre
{
    float x;
    float y;
};

// The half sizes are integer halves, so x = 10 with width 43 gives 31, not 31.5.
Centre centreOf(const ScanWindow& r)
{
    return {static_cast<float>(r.x + r.width / 2), static_cast<float>(r.y + r.height / 2)};
}

// The smallest rectangle covering both, which need not be square: 40-pixel squares at (10, 10) and
// (15, 13) give a box at (10, 10) of 45 x 43.
ScanWindow boundingBox(const ScanWindow& a, const ScanWindow& b)
{
    ScanWindow u;
    u.x = std::min(a.x, b.x);
    u.y = std::min(a.y, b.y);
    u.width = std::max(a.x + a.width, b.x + b.width) - u.x;
    u.height = std::max(a.y + a.height, b.y + b.height) - u.y;
    return u;
}

// Greedy: each rectangle in turn absorbs every later one whose centre lies within a sixth of the
// wider width of its own (grown) centre; one that absorbs nothing is dropped.
void mergeClose(std::vector<ScanWindow>& list)
{
    constexpr float closeFraction = 6.0f;
    size_t i = 0;
    while (i < list.size())
    {
        ScanWindow a = list[i];
        Centre ca = centreOf(a);
        int merged = 0;
        size_t j = i + 1;
        while (j < list.size())
        {
            const ScanWindow& b = list[j];
            const Centre cb = centreOf(b);
            const float dx = ca.x - cb.x;
            const float dy = ca.y - cb.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            // For 40-pixel squares at (10, 10) and (15, 13) the centres are (30, 30) and (35, 33),
            // about 5.8 apart, which is under 40 / 6 = 6.7, so they merge. The grown box has its
            // centre at (32, 31), and later rectangles are compared with that.
            if (static_cast<float>(std::max(a.width, b.width)) / closeFraction > d)
            {
                // The box must be computed before the erase below, which invalidates the reference
                // b. After the erase the next rectangle sits at j, so j is not advanced.
                a = boundingBox(a, b);
                list[i] = a;
                ca = centreOf(a);
                ++merged;
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
            }
            else
                ++j;
        }
        // A lone hit with no close neighbour disappears here, so the list can end up empty.
        // Erasing moves the next rectangle to position i, which is why i advances only when the
        // current one is kept.
        if (merged >= 1)
            ++i;
        else
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace

int FaceDetector::groupDetections(std::vector<ScanWindow>& rects, bool merge)
{
    // Counts down from the last window to the first without letting the unsigned index wrap below
    // zero, and does nothing for an empty list. The direction matters to the result, because
    // mergeClose is greedy and starts from the front of rects.
    for (size_t w = windows.size(); w-- > 0;)
        if (windowResults[w] != 0)
            rects.push_back(windows[w]);
    // Taken before merging, so it counts hits and not drawn rectangles. Since hits are appended to
    // rects, the caller has to pass it in empty for the count to be right.
    const int positives = static_cast<int>(rects.size());
    if (merge)
        mergeClose(rects);
    for (const ScanWindow& r : rects)
        drawRectangle(r);
    return positives;
}

// Paints a one-pixel outline whose right column and bottom row lie just past the rectangle. There
// is no bounds check: setWindows keeps x + width and y + height below the frame's dimensions, and
// a bounding box of such windows stays within the same limits.
void FaceDetector::drawRectangle(const ScanWindow& r)
{
    auto white = [this](int x, int y)
    {
        // Rows are stored without gaps, four bytes per pixel: x = 2, y = 1 in a frame 1280 wide is
        // byte 5128.
        std::uint8_t* p = outputPixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
        std::fill(p, p + 4, std::uint8_t(255));
    };
    for (int x = r.x; x < r.x + r.width; ++x)
    {
        white(x, r.y);
        white(x, r.y + r.height);
    }
    for (int y = r.y; y < r.y + r.height; ++y)
    {
        white(r.x, y);
        white(r.x + r.width, y);
    }
}
