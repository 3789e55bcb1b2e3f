#pragma once

#include <cstdint>
#include <vector>

namespace cvx
{

// A plain 8-bit picture: rows top to bottom, tightly packed.
struct Image
{
    enum Format
    {
        RGBA = 0,
        RGB = 1,
        GREY = 2,
        NONE = 3 // no pixel storage
    };

    Image(unsigned int width, unsigned int height, int format);

    // Bytes per pixel of a format, 0 for NONE or an unknown code.
    static unsigned int bytesPerPixel(int format);

    int format;
    unsigned int width;
    unsigned int height;
    std::vector<std::uint8_t> pixels;
};

} // namespace cvx
