#pragma once

#include "cvx/media/Image.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace zu
{
class DataFolder;
}

namespace QXE
{
class MemoryCharge;
class RunContext;
} // namespace QXE

// PNG files of 8-bit grey, RGB and RGBA pictures, read and written with libpng.
namespace cvx::PNG
{

// libpng could not create its reading structure. A runtime error like every other failure.
struct PNGStructException : std::runtime_error
{
    PNGStructException() : std::runtime_error("PNGStructException") {}
};

// What loading a picture may take. The file is charged to the run's budget as "<what> file" (from
// its size, before it is read) while it is held, and kept in charge when one is given; the decoded
// pixels are charged to charge (from the header, before any row is decoded) as "<what> pixels
// <width> x <height>", once checkSize has had the header's size. Both throw to refuse (the budget
// with QXE::RunStop).
struct LoadBounds
{
    QXE::MemoryCharge* charge = nullptr;
    std::string what;
    std::function<void(std::uint32_t width, std::uint32_t height)> checkSize;
};

// Loads a file named relative to a folder of the run, read as every data file is
// (cvx::readDataFile). With flip, the file's last row becomes the image's first. A name that leads
// out of the folder, or to anything but a regular file, raises QXE::FileRefusedException; one that
// cannot fit the run's budget QXE::RunStop; every other failure, running out of memory included, is
// a std::runtime_error.
Image load(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name, bool flip,
           const LoadBounds& bounds = LoadBounds());

// Writes the image to a full path, last row first with flip, below the path's folder as a data
// file is written (zu::ConfinedWrite): a link at the name is replaced, never written through. A
// file that cannot be written raises std::runtime_error and leaves no partial file behind.
void save(Image image, const std::string& path, bool flip);

} // namespace cvx::PNG
