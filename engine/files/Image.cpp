/*
 * Loads pictures into one block of pixel data, either from a single file or from a numbered set of
 * files laid end to end as layers. load() swaps the extension of the requested path for each
 * supported one, reads the first file found into memory and hands its bytes to the matching
 * reader, which fills the image's fields. loadLayers() loads each numbered picture through load()
 * into a temporary image, checks that the layouts agree and then copies them all into a single
 * allocation. The cube map, sequence and array loaders are thin callers that differ in naming
 * pattern, count and kind.
 */
#include "engine/files/Image.h"

#include "engine/files/File.h"
#include "engine/files/ImageFiles.h"
#include "engine/files/OS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace QXE
{

namespace
{

constexpr std::int32_t firstCubeFace = 0x8515; // numbered as the GL cube-map face targets
constexpr std::int32_t cubeFaces = 6;
constexpr const char* cubeFacePattern = "%s_%0x.bmp";
constexpr const char* sequencePattern = "%s_%04d.png";

using Reader = bool (*)(Image&, imagefiles::Bytes, const std::string&, const RunFolder&);

// A reader that needs no file besides its own.
template <bool (*read)(Image&, imagefiles::Bytes, const std::string&)>
bool alone(Image& image, imagefiles::Bytes bytes, const std::string& path, const RunFolder&)
{
    // Drops the folder argument, so readers that work from their bytes alone fit the same table as
    // the ASTC reader, which gets the folder too.
    return read(image, bytes, path);
}

struct Candidate
{
    const char* extension;
    Reader read;
};

// Tried in this order whatever extension was asked for.
const Candidate candidates[] = {
    {".pvr", alone<imagefiles::readPvr>},
    {".astc", imagefiles::readAstc},
    {".png", alone<imagefiles::readPng>},
    {".raw", alone<imagefiles::readRaw>},
};

// Block size in pixels for a format code; load() copies it into the image.
struct Blocks
{
    std::int32_t format;
    std::uint32_t width;
    std::uint32_t height;
};

const Blocks blockTable[] = {
    {0, 1, 1},  {3, 1, 1},  {5, 1, 1},  {6, 1, 1},  {7, 1, 1},   {8, 1, 1},  {9, 1, 1},
    {10, 1, 1}, {11, 1, 1}, {12, 4, 4}, {13, 4, 4}, {14, 4, 4},  {15, 4, 4}, {16, 4, 4},
    {17, 0, 0}, {18, 4, 4}, {19, 0, 0}, {20, 4, 4}, {21, 16, 8}, {22, 8, 8}, {23, 0, 0},
    {24, 0, 0}, {25, 0, 0}, {26, 0, 0}, {27, 0, 0}, {28, 1, 1},  {29, 1, 1}, {30, 1, 1},
};

// A folder that cannot be used means the file is not there.
bool fileExists(const RunFolder& place, const std::string& path)
{
    try
    {
        return File::exists(place, path);
    }
    catch (const IOException&)
    {
        return false;
    }
}

std::size_t fileNameStart(const std::string& path)
{
    // Index of the first character after the last slash, so that dots in folder names aren't taken
    // for extensions.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string numberedName(const char* pattern, const std::string& base, std::int32_t number)
{
    // The first call only measures, the second writes, so no name is cut. The pattern must take a
    // string and then an integer: "wall" and 1 with the sequence pattern give "wall_0001.png". A
    // formatting error gives an empty name, which load() and isAvailable() turn down.
    const int length = std::snprintf(nullptr, 0, pattern, base.c_str(), number);
    if (length < 0)
        return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), pattern, base.c_str(), number);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

bool sameLayout(const Image& a, const Image& b)
{
    // Data size and mip count aren't compared, so layers that differ only in those are accepted.
    return a.format == b.format && a.width == b.width && a.height == b.height && a.rowPitch == b.rowPitch;
}

} // namespace

Image::~Image() = default;

void Image::freeData()
{
    // Only the pixels and their size go; format, dimensions and the other fields keep their
    // values.
    data.reset();
    dataSize = 0;
}

std::string Image::withExtension(const std::string& path, const std::string& extension)
{
    const std::size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a folder: "set.v2/wall" becomes "set.v2/wall.png", not
    // "set.png".
    if (dot == std::string::npos || dot < fileNameStart(path))
        return path + extension;
    return path.substr(0, dot) + extension;
}

std::string Image::astcLevelPath(const std::string& path, int level)
{
    // Cuts at the first dot of the file name, where withExtension() cuts at the last:
    // "tex/wall.a.astc" at level 1 gives "tex/wall_mip_1.astc". Without a dot the whole path is
    // kept.
    const std::size_t dot = path.find('.', fileNameStart(path));
    return path.substr(0, dot) + "_mip_" + std::to_string(level) + ".astc";
}

bool Image::isAvailable(const RunFolder& place, const std::string& path)
{
    if (path.empty())
        return false;
    // .raw isn't probed here although load() accepts it, so a picture stored only as .raw doesn't
    // count towards a sequence's length.
    for (const char* extension : {".pvr", ".astc", ".png"})
        if (fileExists(place, withExtension(path, extension)))
            return true;
    return false;
}

bool Image::load(const RunFolder& place, const std::string& path)
{
    // The old pixels go before anything is tried, so a failed load leaves the image without data.
    freeData();
    if (path.empty())
        return false;
    name = path;
    for (const Candidate& candidate : candidates)
    {
        const std::string candidatePath = withExtension(path, candidate.extension);
        if (!fileExists(place, candidatePath))
            continue;
        std::unique_ptr<AssetFile> file;
        try
        {
            file = std::make_unique<AssetFile>(place, candidatePath);
        }
        catch (const IOException&)
        {
            note("Cannot open %s\n", candidatePath.c_str());
            // The first candidate that exists decides: if it can't be opened or read, the later
            // extensions aren't tried.
            return false;
        }
        const char* buffer = file->getBuffer();
        // The bytes are borrowed from file, which lives only until the end of this pass, so a
        // reader must copy what it keeps.
        const imagefiles::Bytes bytes{reinterpret_cast<const std::uint8_t*>(buffer),
                                      buffer ? static_cast<std::size_t>(file->size()) : 0};
        if (!candidate.read(*this, bytes, candidatePath, place))
        {
            // The fields the reader set stay; the data never outlives a failed read.
            freeData();
            return false;
        }
        kind = SINGLE;
        layerCount = 1;
        // A format with no row leaves the block size as it was. ETC1, code 12, gets 4 by 4.
        const auto row = std::find_if(std::begin(blockTable), std::end(blockTable),
                                      [this](const Blocks& b) { return b.format == format; });
        if (row != std::end(blockTable))
        {
            blockWidth = row->width;
            blockHeight = row->height;
        }
        return true;
    }
    return false;
}

std::uint32_t Image::loadLayers(const RunFolder& place, const std::string& base, const char* pattern,
                                std::int32_t first, std::int32_t count)
{
    if (base.empty())
        return 0;
    freeData();
    name = base;
    if (count == asManyAsExist)
    {
        count = 0;
        // The bound keeps first + count from overflowing: with first = 1, count stops at
        // 0x7FFFFFFE at most.
        while (count < asManyAsExist - first && running() &&
               isAvailable(place, numberedName(pattern, base, first + count)))
            ++count;
    }

    std::vector<std::unique_ptr<Image>> layers;
    // A stop, a missing picture or a different layout ends the loop but keeps the layers loaded so
    // far, so callers that need a fixed number must check the result.
    for (std::int32_t i = 0; i < count && running(); ++i)
    {
        const std::string layerName = numberedName(pattern, base, first + i);
        auto layer = std::make_unique<Image>();
        if (!layer->load(place, layerName))
        {
            note("ERROR: file not found=%s", layerName.c_str());
            break;
        }
        if (layers.empty())
        {
            // The first layer sets the layout that the later ones are compared with.
            format = layer->format;
            width = layer->width;
            height = layer->height;
            rowPitch = layer->rowPitch;
            layerSize = layer->dataSize;
        }
        else if (!sameLayout(*layer, *layers.front()))
        {
            note("ERROR: faces of a cube map contain images of different size or format( %u vs. %u): %s",
                 static_cast<unsigned>(layer->format), static_cast<unsigned>(format), base.c_str());
            layerSize = std::max(layerSize, layer->dataSize);
            break;
        }
        // Layers of one layout may still differ in size (their mip chains): the stride holds the
        // largest, so no layer is cut or overruns its neighbour.
        layerSize = std::max(layerSize, layer->dataSize);
        mipCount = layer->mipCount;
        layers.push_back(std::move(layer));
    }
    if (layers.empty())
        return 0;

    layerCount = static_cast<std::uint32_t>(layers.size());
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(std::uint64_t(layerCount), layerSize, &total))
        return 0;
    try
    {
        // The block starts zeroed, so the gap after a layer shorter than the stride reads as
        // zeros.
        data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(total));
    }
    catch (const std::bad_alloc&)
    {
        note("Not enough memory for %s\n", base.c_str());
        return 0;
    }
    dataSize = total;
    // Layer k starts at k * layerSize. Layers of 100 and 84 bytes give a stride of 100 and a block
    // of 200, with the second layer at 100 and 16 zero bytes after it.
    for (std::size_t k = 0; k < layers.size(); ++k)
        if (layers[k]->dataSize > 0)
            std::memcpy(data.get() + k * layerSize, layers[k]->data.get(),
                        static_cast<std::size_t>(layers[k]->dataSize));
    return layerCount;
}

bool Image::loadCubeMap(const RunFolder& place, const std::string& base)
{
    // A cube map needs all six faces; a partial set is freed. The pattern's .bmp is only a
    // placeholder that load() replaces, so "sky_8515.bmp" is looked for as "sky_8515.pvr" and so
    // on.
    if (loadLayers(place, base, cubeFacePattern, firstCubeFace, cubeFaces) != std::uint32_t(cubeFaces))
    {
        freeData();
        return false;
    }
    kind = CUBE_MAP;
    return true;
}

std::uint32_t Image::loadLayerSequence(const RunFolder& place, const std::string& base)
{
    // Safe to set before loading, as loadLayers() never touches kind; it therefore stays set even
    // when 0 is returned.
    kind = SEQUENCE;
    return loadLayers(place, base, sequencePattern, 1, asManyAsExist);
}

std::uint32_t Image::loadArray(const RunFolder& place, const std::string& base)
{
    kind = ARRAY;
    // Same files and numbering as loadLayerSequence(), starting at 1; only the kind differs.
    return loadLayers(place, base, sequencePattern, 1, asManyAsExist);
}

} // namespace QXE
