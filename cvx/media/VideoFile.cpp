/*
 * Ties a video's name and picture size to the TheoraDecoder that plays it, and keeps the result of
 * the latest decode.
 */
#include "cvx/media/VideoFile.h"

namespace cvx
{

VideoFile::VideoFile(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& fileName,
                     const VideoLoadOptions& options)
    : name(fileName), decoder(std::make_unique<TheoraDecoder>(run, folder, fileName, options))
{
    // The decoder's constructor has thrown unless the headers gave at most 99999 pixels a side, so
    // neither cast overflows.
    width = static_cast<int>(decoder->info.frame_width);
    height = static_cast<int>(decoder->info.frame_height);
}

VideoFile::~VideoFile() = default;

int VideoFile::decodeAt(float time, bool force)
{
    lastResult = decoder->decodeTo(time, force);
    return lastResult;
}

bool VideoFile::frame(unsigned char** y, unsigned char** u, unsigned char** v, int* yStride, int* uStride,
                      int* vStride, int* halfWidth, int* halfHeight)
{
    return decoder && decoder->frame(y, u, v, yStride, uStride, vStride, halfWidth, halfHeight);
}

} // namespace cvx
