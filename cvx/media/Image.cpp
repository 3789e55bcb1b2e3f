/*
 * Sizes a picture's zero-filled pixel store from its format.
 */
#include "cvx/media/Image.h"

namespace cvx
{

// Widening w first keeps the product from wrapping at 32 bits.
Image::Image(unsigned int w, unsigned int h, int f)
    : format(f), width(w), height(h), pixels(std::size_t(w) * h * bytesPerPixel(f))
{
}

unsigned int Image::bytesPerPixel(int format)
{
    switch (format)
    {
    case RGBA:
        return 4;
    case RGB:
        return 3;
    case GREY:
        return 1;
    default:
        return 0;
    }
}

} // namespace cvx
