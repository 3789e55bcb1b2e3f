#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cvx
{

class VideoFile;

// One plane of a decoded video frame as the decoder hands it out: rows may run
// bottom-up in memory (a negative stride), starting at the top row.
struct PlaneView
{
    const unsigned char* data = nullptr;
    int stride = 0;
    int rows = 0;
};

// The plane's rows top to bottom with a positive stride of |stride| bytes, as
// the devices take them: copied into out (resized only when it is too small, so
// a frame loop allocates once). Returns the positive stride.
int copyPlaneTopDown(const PlaneView& plane, std::vector<std::uint8_t>& out);

// The planes of a decoded frame as the device kernels index them: rows top to
// bottom, positive strides in bytes, chroma halved as the two flags say.
struct VideoPlanes
{
    const unsigned char* y = nullptr;
    const unsigned char* u = nullptr;
    const unsigned char* v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    int halfWidth = 0;
    int halfHeight = 0;
};

// Hands out the current frame of a video top-down: planes whose rows run
// top-down in memory as they are, the others copied into staging memory kept
// for the next frame. The planes stay valid until the next decode or take.
class TopDownPlanes
{
public:
    // False when the video has no decoded frame.
    bool take(VideoFile& video, VideoPlanes& planes);

private:
    std::array<std::vector<std::uint8_t>, 3> staging;
};

} // namespace cvx
