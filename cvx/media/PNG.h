#pragma once

#include "cvx/media/Image.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace QXE
{
class DataFolder;
class MemoryCharge;
} // namespace QXE

// PNG files of 8-bit grey, RGB and RGBA pictures, read and written with libpng.
namespace cvx::PNG
{

// libpng could not create its reading structure. A runtime error like every other failure.
struct PNGStructException : std::runtime_error
{
    PNGStructException() : std::runtime_error("PNGStructException") {}
};

// What loading a picture may take. Its bytes are charged to charge before they are allocated: the
// file's (from its size, before it is read) as "<what> file", then the decoded pixels' (from the
// header, before any row is decoded) as "<what> pixels <width> x <height>", once checkSize has
// had the header's size. Both throw to refuse (the budget with QXE::RunStop); without a charge
// nothing is counted.
struct LoadBounds
{
    QXE::MemoryCharge* charge = nullptr;
    std::string what;
    std::function<void(std::uint32_t width, std::uint32_t height)> checkSize;
};

// Loads a file named relative to the test's read path, opened once confined to it and read
// through that open. With flip, the file's last row becomes the image's first. A name that leads
// out of the read path, or to anything but a regular file, raises QXE::FileRefusedException;
// every other failure, running out of memory included, is a std::runtime_error.
Image load(const std::string& name, bool flip);
// The same below a folder opened before, within bounds.
Image load(const QXE::DataFolder& folder, const std::string& name, bool flip, const LoadBounds& bounds);

// Writes the image to a full path, last row first with flip, below the path's folder as a data
// file is written (QXE::ConfinedWrite): a link at the name is replaced, never written through. A
// file that cannot be written raises std::runtime_error and leaves no partial file behind.
void save(Image image, const std::string& path, bool flip);

} // namespace cvx::PNG
