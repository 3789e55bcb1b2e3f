#pragma once

#include "cvx/Timer.h"
#include "cvx/media/TheoraDecoder.h"
#include "cvx/media/VideoPlanes.h"
#include "tests/cl_morlund/Node.h"
#include "tests/cl_morlund/ProgramLoading.h"
#include "tests/cl_morlund/TimerLog.h"

#include <memory>
#include <string>

namespace cvx
{
class VideoFile;
namespace cl
{
class Buffer;
class Image2D;
class Kernel;
} // namespace cl
} // namespace cvx

class OClQueue;

// The graph's source: decodes an Ogg Theora video below the run's media folder on the host,
// uploads the Y, U and V planes of the frame at the time of attribute 1 and converts them into the
// RGBA image of attribute 0 (the video's size); attribute 2 is the queue. The file is opened once,
// confined to the media folder (its raw/ stand-in too): a path leading out of it, or anything but
// a regular file, is refused naming the path. The file, the decoder's frames and the node's copies
// are charged to the run's budget before they are allocated, a file that is not a Theora video is
// refused naming it, and loading stops when the run is cancelled. Its host time is added to
// "timers.txt" in the run's write folder, as a data file is written, when the node is deleted.
class VideoNode : public DeviceNode
{
public:
    static void buildProgram(const ProgramSetting& setting);
    static cvx::cl::Kernel* kernel;
    // Set while the application walks the run once untimed to show the runtime every launch
    // shape: an evaluation then decodes only a first frame, to size the device buffers, records
    // that frame again, and neither times nor samples.
    static bool rehearsal;

    // Where videos lie below the run's read folder.
    static constexpr const char* mediaFolder = "media/desktop/videoProc";

    // The video is read below the media folder of the environment's run.
    VideoNode(OClEnvironment& environment, const std::string& fileName);
    ~VideoNode() override;
    void process() override;

    std::unique_ptr<cvx::VideoFile> reader;
    std::unique_ptr<cvx::cl::Buffer> yBuffer;
    std::unique_ptr<cvx::cl::Buffer> uBuffer;
    std::unique_ptr<cvx::cl::Buffer> vBuffer;
    cvx::Timer decodeTimer;
    TimerLog timerLog;

private:
    void createBuffers(const cvx::VideoPlanes& planes);
    void recordFrame(OClQueue& queue, cvx::cl::Image2D* output);
    cvx::VideoLoadOptions loadOptions(const std::string& fileName);
    void reserveCopies(const std::string& fileName);

    // The frame's planes top-down; copies stay until the queue that writes them is flushed.
    cvx::TopDownPlanes topDown_;
    // The copies' bytes of the run's budget (the decoder holds the file's and the frames').
    QXE::MemoryCharge reserved_;
};
