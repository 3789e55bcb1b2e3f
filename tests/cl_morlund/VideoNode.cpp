#include "tests/cl_morlund/VideoNode.h"

#include "cvx/cl/Buffer.h"
#include "cvx/cl/Kernel.h"
#include "cvx/media/DataPaths.h"
#include "cvx/media/VideoFile.h"
#include "cvx/media/VideoPlanes.h"
#include "engine/files/File.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/WorkQueue.h"

cvx::cl::Kernel* VideoNode::kernel = nullptr;

void VideoNode::buildProgram(const ProgramPaths& paths)
{
    kernel = &loadEnvironmentProgram(paths, {"src_cl/common/common/yuvToRgba.cl"}).kernel("yuvToRgba");
}

VideoNode::VideoNode(const std::string& fileName)
{
    timerLog.add(&decodeTimer, fileName.c_str());
    const std::string media = cvx::DataPaths::instance().readPath + "/media/desktop/videoProc";
    QXE::setReadFolder(media.c_str());
    QXE::setWriteFolder(media.c_str());
    reader = std::make_unique<cvx::VideoFile>(fileName);
}

VideoNode::~VideoNode()
{
    yBuffer.reset();
    uBuffer.reset();
    vBuffer.reset();
    reader.reset();
    timerLog.write("timers.txt");
}

void VideoNode::createBuffers(const cvx::VideoPlanes& planes)
{
    cvx::cl::Context& context = OClEnvironment::instance()->context();
    const int h = reader->height;
    yBuffer =
        std::make_unique<cvx::cl::Buffer>(context, CL_MEM_READ_ONLY, static_cast<size_t>(h * planes.yStride));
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
    if (!(t >= 0.0f) || !output)
        return;

    decodeTimer.start();
    reader->decodeAt(t, false);
    cvx::VideoPlanes planes;
    // The decoder's rows may run bottom-up; the device takes them top-down.
    if (topDown_.take(*reader, planes))
    {
        if (!yBuffer)
            createBuffers(planes);
        queue.record<OClWriteBuffer>(yBuffer.get(), planes.y, false);
        queue.record<OClWriteBuffer>(uBuffer.get(), planes.u, false);
        queue.record<OClWriteBuffer>(vBuffer.get(), planes.v, false);
        queue.record<OClKernel>(kernel, false, WorkRange(), WorkRange())
            .arg(output)
            .arg(yBuffer.get())
            .arg(uBuffer.get())
            .arg(vBuffer.get())
            .arg(planes.yStride)
            .arg(planes.uStride)
            .arg(planes.vStride)
            .setGlobalRange(
                WorkRange(static_cast<size_t>(reader->width), static_cast<size_t>(reader->height)));
    }
    decodeTimer.stop();
    timerLog.sample();
}
