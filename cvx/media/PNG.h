#pragma once

#include "cvx/media/Image.h"

#include <stdexcept>
#include <string>

// PNG files of 8-bit grey, RGB and RGBA pictures, read and written with libpng.
namespace cvx::PNG
{

// libpng could not create its reading structure. A runtime error like every other failure.
struct PNGStructException : std::runtime_error
{
    PNGStructException() : std::runtime_error("PNGStructException") {}
};

// Loads a file named relative to the test's read path, opened once confined to it and read
// through that open. With flip, the file's last row becomes the image's first. A name that leads
// out of the read path, or to anything but a regular file, raises QXE::FileRefusedException;
// every other failure, running out of memory included, is a std::runtime_error.
Image load(const std::string& name, bool flip);

// Writes the image to a full path, last row first with flip. A file that cannot be written
// raises std::runtime_error and leaves no partial file behind.
void save(Image image, const std::string& path, bool flip);

} // namespace cvx::PNG
