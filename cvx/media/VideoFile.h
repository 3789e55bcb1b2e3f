#pragma once

#include "cvx/media/TheoraDecoder.h"

#include <memory>
#include <string>

namespace cvx
{

// An Ogg Theora video below a folder of the run's, decoded by time and looped.
class VideoFile
{
public:
    // Throws as TheoraDecoder does: a missing or refused file, one that is not Theora, or what
    // the options' checks and the run's budget throw.
    VideoFile(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name,
              const VideoLoadOptions& options = VideoLoadOptions());
    ~VideoFile();

    // 1: a new frame for this time (or force), 0: the previous frame stays, -1: no frame.
    int decodeAt(float time, bool force);

    // The Y, U and V planes of the current frame (valid until the next decode), their row
    // strides in bytes (negative when the rows run bottom-up in memory) and whether the
    // chroma planes are halved horizontally and vertically. False when there is no frame.
    bool frame(unsigned char** y, unsigned char** u, unsigned char** v, int* yStride, int* uStride,
               int* vStride, int* halfWidth, int* halfHeight);

    int width = 0;
    int height = 0;
    int lastResult = 1;
    std::string name;
    std::unique_ptr<TheoraDecoder> decoder;
};

} // namespace cvx
