/*
 * Decodes the video frame for a given time on the host and records the upload of its three planes,
 * followed by their conversion into the output image. The constructor opens the file and charges
 * the copies; the device buffers wait for the first frame, whose strides size them, and are reused
 * afterwards. A timed evaluation measures decoding and recording, not the device's work, and adds
 * one sample to the log, which the destructor writes out.
 */
#include "tests/cl_morlund/VideoNode.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "cvx/media/VideoFile.h"
#include "cvx/media/VideoPlanes.h"
#include "tests/cl_morlund/DataFolder.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"
#include "zu/ConfinedOpen.h"
#include "zu/Log.h"

#include <algorithm>

cvx::cl::Kernel* VideoNode::kernel = nullptr;
bool VideoNode::rehearsal = false;

void VideoNode::buildProgram(const ProgramSetting& setting)
{
    kernel = &loadEnvironmentProgram(setting, {"src_cl/common/common/yuvToRgba.cl"}).kernel("yuvToRgba");
}

VideoNode::VideoNode(OClEnvironment& environment, const std::string& fileName)
    : DeviceNode(environment), reserved_(environment.newCharge())
{
    // The log keeps the timer's address, which stays valid because both are members of this node.
    timerLog.add(&decodeTimer, fileName.c_str());
    try
    {
        QXE::RunContext& run = environment.run();
        reader = std::make_unique<cvx::VideoFile>(run, run.readFolder().below(mediaFolder), fileName,
                                                  loadOptions(fileName));
        reserveCopies(fileName);
    }
    catch (const QXE::FileRefusedException& refused)
    {
        throw refusalError("video", refused);
    }
}

// The frame size must be one the device can hold as an image before the decoder is made.
cvx::VideoLoadOptions VideoNode::loadOptions(const std::string& fileName)
{
    cvx::VideoLoadOptions options;
    options.what = "videoNode " + fileName;
    options.checkFrameSize = [this, what = options.what](std::uint32_t width, std::uint32_t height)
    { environment.checkImageSize(width, height, what); };
    return options;
}

// The device's copies of the planes and the rows turned top-down stay with the node.
void VideoNode::reserveCopies(const std::string& fileName)
{
    // A frame is one full plane and two quarter planes, 1.5 bytes a pixel, and is counted twice:
    // 1280 by 720 charges 2764800 bytes. Clamping at 0 keeps a negative size from wrapping to a
    // huge unsigned one.
    const unsigned long long planeBytes =
        static_cast<unsigned long long>(std::max(reader->width, 0)) * std::max(reader->height, 0) * 3 / 2;
    reserved_.add(2 * planeBytes, "videoNode " + fileName);
}

// The environment must outlive the node, since its run supplies the folder the timings go to.
VideoNode::~VideoNode()
{
    yBuffer.reset();
    uBuffer.reset();
    vBuffer.reset();
    reader.reset();
    // The timings are a by-product: a run is not failed for them, but the log says they are missing.
    // They go with the run's other output, never into the folder the program was started in.
    const std::string failure = timerLog.write(environment.run().writeFolder(), "timers.txt");
    if (!failure.empty())
        zu::log::dispatch(zu::log::WARN, failure);
}

void VideoNode::createBuffers(const cvx::VideoPlanes& planes)
{
    cvx::cl::Context& context = environment.context();
    const int h = reader->height;
    yBuffer =
        std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY, static_cast<size_t>(h * planes.yStride));
    // The colour planes have half the rows: at height 480, a yStride of 640 and a uStride of 320
    // give 307200 and 76800 bytes.
    uBuffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY,
                                                static_cast<size_t>((h * planes.uStride) / 2));
    vBuffer = std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY,
                                                static_cast<size_t>((h * planes.vStride) / 2));
}

void VideoNode::process()
{
    const float t = requireAttribute<ValueAttribute<float>>(*this, 1, "videoNode").value;
    OClQueue& queue = queueOf(*this, 2, "videoNode");
    cvx::cl::Image2D* output = requireAttribute<ImageAttribute>(*this, 0, "videoNode").image();
    // Written so that a NaN time is turned away along with a negative one, before anything is
    // decoded or recorded.
    if (!(t >= 0.0f) || !output)
        return;

    if (rehearsal)
    {
        if (!yBuffer)
            reader->decodeAt(t, false);
        recordFrame(queue, output);
        return;
    }
    decodeTimer.start();
    reader->decodeAt(t, false);
    recordFrame(queue, output);
    decodeTimer.stop();
    // Sampled after the stop, so the total includes this evaluation and the written increment is
    // its own time.
    timerLog.sample();
}

void VideoNode::recordFrame(OClQueue& queue, cvx::cl::Image2D* output)
{
    cvx::VideoPlanes planes;
    // The decoder's rows may run bottom-up; the device takes them top-down.
    if (!topDown_.take(*reader, planes))
        return;
    if (!yBuffer)
        createBuffers(planes);
    queue.record<OClWriteBuffer>(yBuffer.get(), planes.y, false);
    queue.record<OClWriteBuffer>(uBuffer.get(), planes.u, false);
    queue.record<OClWriteBuffer>(vBuffer.get(), planes.v, false);
    // The strides go along with the buffers because a plane's rows may be longer than the picture
    // is wide, while the global range covers just the picture.
    queue.record<OClKernel>(kernel, false, WorkRange(), WorkRange())
        .arg(output)
        .arg(yBuffer.get())
        .arg(uBuffer.get())
        .arg(vBuffer.get())
        .arg(planes.yStride)
        .arg(planes.uStride)
        .arg(planes.vStride)
        .setGlobalRange(WorkRange(static_cast<size_t>(reader->width), static_cast<size_t>(reader->height)));
}
