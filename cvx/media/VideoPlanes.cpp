/*
 * Turns a decoded frame into planes whose rows run top-down in memory. take gets the planes from
 * the video, sends those with a negative stride through copyPlaneTopDown into one staging buffer
 * per plane, and passes the rest on as pointers into the decoder's memory.
 */
#include "cvx/media/VideoPlanes.h"

#include "cvx/media/VideoFile.h"

#include <cstdlib>
#include <cstring>

namespace cvx
{

int copyPlaneTopDown(const PlaneView& plane, std::vector<std::uint8_t>& out)
{
    const int rowBytes = std::abs(plane.stride);
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(plane.rows > 0 ? plane.rows : 0);
    if (out.size() < size)
        out.resize(size);
    if (plane.stride >= 0)
    {
        if (size)
            std::memcpy(out.data(), plane.data, size);
        return rowBytes;
    }
    // The data pointer is at the top row, which lies last in memory: with a stride of -8, row 2 is
    // read 16 bytes before it and written 16 bytes into out.
    for (int row = 0; row < plane.rows; ++row)
        std::memcpy(out.data() + static_cast<size_t>(row) * rowBytes,
                    plane.data + static_cast<std::ptrdiff_t>(row) * plane.stride,
                    static_cast<size_t>(rowBytes));
    return rowBytes;
}

bool TopDownPlanes::take(VideoFile& video, VideoPlanes& planes)
{
    unsigned char* data[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    if (!video.frame(&data[0], &data[1], &data[2], &strides[0], &strides[1], &strides[2], &planes.halfWidth,
                     &planes.halfHeight))
        return false;
    // Theora frame heights are multiples of 16, so halving them for chroma drops no row.
    const int rows[3] = {video.height, planes.halfHeight ? video.height / 2 : video.height,
                         planes.halfHeight ? video.height / 2 : video.height};
    const unsigned char* topDown[3];
    for (int p = 0; p < 3; ++p)
    {
        topDown[p] = data[p];
        if (strides[p] < 0)
        {
            strides[p] = copyPlaneTopDown({data[p], strides[p], rows[p]}, staging[p]);
            topDown[p] = staging[p].data();
        }
    }
    planes.y = topDown[0];
    planes.u = topDown[1];
    planes.v = topDown[2];
    planes.yStride = strides[0];
    planes.uStride = strides[1];
    planes.vStride = strides[2];
    return true;
}

} // namespace cvx
