#pragma once

#include "cvx/Image.h"

#include <exception>
#include <string>

// PNG files of 8-bit grey, RGB and RGBA pictures, read and written with libpng.
namespace cvx::PNG
{

// libpng could not create its reading structure.
struct PNGStructException : std::exception
{
    const char* what() const noexcept override { return "PNGStructException"; }
};

// Loads a file named relative to the test's read path. With flip, the file's last row
// becomes the image's first. Errors are std::runtime_error (or PNGStructException).
Image load(const std::string& name, bool flip);

// Writes the image to a full path, last row first with flip. A file that cannot be written
// raises std::runtime_error and leaves no partial file behind.
void save(Image image, const std::string& path, bool flip);

} // namespace cvx::PNG
