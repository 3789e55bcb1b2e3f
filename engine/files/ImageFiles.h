#pragma once

#include "engine/files/File.h"
#include "engine/files/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The readers of the picture files an Image loads. Each checks every size it reads against the
// bytes the file really holds before it allocates or copies; a file that does not add up fails
// with a note naming it.
namespace QXE::imagefiles
{

struct Bytes
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

bool readPvr(Image& image, Bytes file, const std::string& path);
bool readPvr3(Image& image, Bytes file, const std::string& path);
// The further levels are read below the place, beside the file of the first.
bool readAstc(Image& image, Bytes file, const std::string& path, const RunFolder& place);
bool readRaw(Image& image, Bytes file, const std::string& path);
bool readPng(Image& image, Bytes file, const std::string& path);

} // namespace QXE::imagefiles
