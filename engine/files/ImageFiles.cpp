/*
 * Turns the bytes of PVR, ASTC, raw and PNG pictures into the fields and data block of an Image.
 * readPvr passes a file without the older tag on to readPvr3; these two, readRaw and readPng end
 * in takeData, which copies the pixels into memory the image owns. readAstc instead joins ten
 * files into one block itself. PVR and ASTC header numbers are little-endian and go through le24,
 * le32 and le64. When a reader returns false the image may already hold some new header fields, so
 * its contents must not be used.
 */
#include "engine/files/ImageFiles.h"

#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/files/PngDecoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace QXE::imagefiles
{

namespace
{

// Both PVR layouts have a header of this length; the last field read, at offset 48, ends exactly
// at it.
constexpr std::size_t pvrHeaderBytes = 52;
constexpr std::uint32_t pvrLegacyTag = 0x21525650; // "PVR!"
constexpr std::uint32_t pvrVersion3 = 0x03525650;  // "PVR" and the byte 3
constexpr std::uint32_t pvrHasMipmaps = 0x100;
constexpr std::uint32_t pvrHasAlpha = 0x8000;
constexpr std::uint32_t pvrPixelTypeMask = 0xFF;

constexpr std::size_t astcHeaderBytes = 16;
constexpr std::uint32_t astcMagic = 0x5CA1AB13;
constexpr std::uint64_t astcBlockBytes = 16;
constexpr int astcFurtherLevels = 9;

constexpr std::uint32_t rawWidth = 1024;
constexpr std::uint32_t rawHeight = 512;
constexpr std::uint64_t rawPixelBytes = 12;
constexpr std::uint64_t rawBytes = rawWidth * rawHeight * rawPixelBytes;

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters. Each
// byte is widened before its shift, because a top byte of 0x80 or more would reach the sign bit of
// an int.
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t le24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

// Returns zeroed memory, or null when it cannot be had. Zero bytes still give a non-null block,
// which keeps an empty picture apart from a failed allocation.
std::unique_ptr<std::uint8_t[]> allocate(std::uint64_t bytes)
{
    try
    {
        return std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// Copies bytes into a new data block of the image; false when memory runs out.
bool takeData(Image& image, const std::uint8_t* source, std::uint64_t bytes, const std::string& path)
{
    image.data = allocate(bytes);
    if (!image.data)
    {
        note("Not enough memory for %s\n", path.c_str());
        return false;
    }
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (bytes > 0)
        std::memcpy(image.data.get(), source, static_cast<std::size_t>(bytes));
    image.dataSize = bytes;
    return true;
}

// The alpha flag matters for code 32 alone. A code outside the table gives UNKNOWN, which does not
// fail the load: readPvr still copies the data.
int legacyPvrFormat(std::uint32_t pixelType, bool hasAlpha)
{
    switch (pixelType)
    {
    case 2:
    case 19:
        return Image::RGB565;
    case 4:
    case 21:
        return Image::RGB888;
    case 5:
    case 18:
        return Image::RGBA8888;
    case 8:
    case 23:
        return Image::IA88;
    case 13:
    case 25:
        return Image::PVRTC4;
    case 16:
        return Image::RGBA4444;
    case 17:
        return Image::RGBA5551;
    case 22:
        return Image::I8;
    case 24:
        return Image::PVRTC2;
    case 32:
        return hasAlpha ? Image::DXT1_ALPHA : Image::DXT1;
    case 33:
        return Image::DXT2;
    case 34:
        return Image::DXT3;
    case 35:
        return Image::DXT4;
    case 36:
        return Image::DXT5;
    case 54:
        return Image::ETC1;
    default:
        return Image::UNKNOWN;
    }
}

// Rows of the block formats count 4-texel blocks.
std::uint64_t legacyRowPitch(int format, std::uint32_t width, std::uint32_t bitsPerPixel)
{
    switch (format)
    {
    case Image::DXT1:
    case Image::DXT1_ALPHA:
        return std::uint64_t(width) * 2;
    case Image::DXT5:
        return std::uint64_t(width) * 4;
    default:
        // Rounded up to whole bytes: 5 texels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3.
        return (std::uint64_t(bitsPerPixel) * width + 7) / 8;
    }
}

struct AstcLevel
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
};

std::uint64_t blocksAcross(std::uint32_t texels, std::uint32_t block)
{
    // A partly covered block counts whole: 1024 texels in blocks of 6 give 1029 / 6 = 171 blocks,
    // where 170 would cover only 1020.
    return (std::uint64_t(texels) + block - 1) / block;
}

bool validAstcBlock(std::uint32_t size)
{
    return size >= 3 && size <= 12;
}

// Header and size of one level, checked against what the file holds.
bool readAstcLevel(Bytes file, const std::string& path, AstcLevel& level)
{
    // The size test comes first: it guards the header reads and keeps the later subtraction of the
    // header size from wrapping.
    if (file.size < astcHeaderBytes || le32(file.data) != astcMagic)
    {
        note("Not an ASTC file: %s\n", path.c_str());
        return false;
    }
    const std::uint32_t bw = file.data[4], bh = file.data[5], bd = file.data[6];
    // Zero sizes must be refused before blocksAcross divides by them. Only the depth may be 1, as
    // in two-dimensional blocks.
    if (!validAstcBlock(bw) || !validAstcBlock(bh) || !(bd == 1 || validAstcBlock(bd)))
    {
        note("File %s not recognized %d %d %d\n", path.c_str(), int(bw), int(bh), int(bd));
        return false;
    }
    level.width = le24(file.data + 7);
    level.height = le24(file.data + 10);
    const std::uint32_t depth = le24(file.data + 13);
    std::uint64_t bytes = astcBlockBytes;
    // Three 24-bit sizes can multiply past 64 bits, and a wrapped product could pass the size test
    // below. With 8 x 8 x 1 blocks, 1024 x 512 x 1 texels take 16 * 128 * 64 * 1 = 131072 bytes.
    const bool overflow = __builtin_mul_overflow(bytes, blocksAcross(level.width, bw), &bytes) ||
                          __builtin_mul_overflow(bytes, blocksAcross(level.height, bh), &bytes) ||
                          __builtin_mul_overflow(bytes, blocksAcross(depth, bd), &bytes);
    if (overflow || bytes > file.size - astcHeaderBytes)
    {
        note("Failed to read file %s\n", path.c_str());
        return false;
    }
    level.bytes = bytes;
    return true;
}

// A read-mode file loaded into memory, or none when it does not open.
std::unique_ptr<AssetFile> openInMemory(const RunFolder& place, const std::string& path)
{
    try
    {
        return std::make_unique<AssetFile>(place, path);
    }
    catch (const IOException&)
    {
        return nullptr;
    }
}

Bytes bytesOf(AssetFile& file)
{
    const char* buffer = file.getBuffer();
    // Without a buffer the size is 0 too, so readAstcLevel refuses the file before touching the
    // null pointer.
    return {reinterpret_cast<const std::uint8_t*>(buffer),
            buffer ? static_cast<std::size_t>(file.size()) : 0};
}

} // namespace

bool readPvr(Image& image, Bytes file, const std::string& path)
{
    if (file.size < pvrHeaderBytes)
    {
        note("Truncated PVR header in %s\n", path.c_str());
        return false;
    }
    // In the version 3 layout these four bytes are the level count instead of a tag.
    if (le32(file.data + 44) != pvrLegacyTag)
        return readPvr3(image, file, path);
    image.height = le32(file.data + 4);
    image.width = le32(file.data + 8);
    const std::uint32_t flags = le32(file.data + 16);
    // Without the flag the image keeps the mipCount it came with.
    if (flags & pvrHasMipmaps)
        image.mipCount = le32(file.data + 12);
    const std::uint64_t dataSize = le32(file.data + 20);
    const std::uint32_t bitsPerPixel = le32(file.data + 24);
    // Flags of 0x8020, for example, mean pixel type 0x20 = 32 with alpha, hence DXT1_ALPHA.
    image.format = legacyPvrFormat(flags & pvrPixelTypeMask, (flags & pvrHasAlpha) != 0);
    image.rowPitch = legacyRowPitch(image.format, image.width, bitsPerPixel);
    image.layerSize = std::uint64_t(image.height) * image.rowPitch;
    // The header check above keeps this subtraction from wrapping. File bytes past dataSize are
    // ignored.
    if (dataSize > file.size - pvrHeaderBytes)
    {
        note("PVR data size %llu exceeds the file %s\n", static_cast<unsigned long long>(dataSize),
             path.c_str());
        return false;
    }
    return takeData(image, file.data + pvrHeaderBytes, dataSize, path);
}

bool readPvr3(Image& image, Bytes file, const std::string& path)
{
    // Checked here as well because readPvr3 can be called directly.
    if (file.size < pvrHeaderBytes || le32(file.data) != pvrVersion3)
    {
        note("Not a PVR file: %s\n", path.c_str());
        return false;
    }
    const std::uint64_t pixelFormat = le64(file.data + 8);
    image.height = le32(file.data + 24);
    image.width = le32(file.data + 28);
    const std::uint32_t levels = le32(file.data + 44);
    const std::uint64_t metadataSize = le32(file.data + 48);
    switch (pixelFormat)
    {
    case 6:
        image.format = Image::ETC1;
        // A 4 x 4 block of 8 bytes makes 2 bytes per texel of width: 256 texels are 64 blocks, 512
        // bytes. ETC2_RGBA blocks take 16 bytes, hence the factor 4 there.
        image.rowPitch = std::uint64_t(image.width) * 2;
        break;
    case 7:
        image.format = Image::DXT1;
        image.rowPitch = std::uint64_t(image.width) * 2;
        break;
    case 22:
        image.format = Image::ETC2_RGB;
        image.rowPitch = std::uint64_t(image.width) * 2;
        break;
    case 23:
        image.format = Image::ETC2_RGBA;
        image.rowPitch = std::uint64_t(image.width) * 4;
        break;
    default:
        image.format = Image::UNKNOWN;
        image.rowPitch = 0;
    }
    image.layerSize = std::uint64_t(image.height) * image.rowPitch;
    // The level count includes the first level, so 0 cannot describe a picture.
    if (levels == 0)
    {
        note("PVR file %s has no levels\n", path.c_str());
        return false;
    }
    // mipCount leaves out the first level: 10 levels in the file give 9.
    image.mipCount = levels - 1;
    if (metadataSize > file.size - pvrHeaderBytes)
    {
        note("PVR metadata size %llu exceeds the file %s\n", static_cast<unsigned long long>(metadataSize),
             path.c_str());
        return false;
    }
    // Everything after the metadata counts as pixels: a file of 1000 bytes with 15 of metadata
    // gives 1000 - 52 - 15 = 933.
    const std::uint64_t dataSize = file.size - pvrHeaderBytes - metadataSize;
    return takeData(image, file.data + pvrHeaderBytes + metadataSize, dataSize, path);
}

bool readAstc(Image& image, Bytes file, const std::string& path, const RunFolder& place)
{
    AstcLevel first;
    if (!readAstcLevel(file, path, first))
        return false;
    // All levels are checked before the one block of their combined size is filled.
    std::vector<std::unique_ptr<AssetFile>> levelFiles;
    // These are views into the buffers of the caller's file and of levelFiles, so levelFiles must
    // live until the copy loop ends. Entry i here and in levelSizes is level i, while levelFiles
    // starts with level 1.
    std::vector<Bytes> levelBytes{file};
    std::vector<std::uint64_t> levelSizes{first.bytes};
    std::uint64_t total = first.bytes;
    for (int i = 1; i <= astcFurtherLevels; ++i)
    {
        const std::string levelPath = Image::astcLevelPath(path, i);
        std::unique_ptr<AssetFile> levelFile = openInMemory(place, levelPath);
        if (!levelFile)
        {
            note("Missing ASTC mipmaps!!!");
            return false;
        }
        AstcLevel level;
        if (!readAstcLevel(bytesOf(*levelFile), levelPath, level))
            return false;
        // Bounds the total at ten times the first level.
        if (level.bytes > first.bytes)
        {
            note("ASTC level %s is larger than the first\n", levelPath.c_str());
            return false;
        }
        levelBytes.push_back(bytesOf(*levelFile));
        levelSizes.push_back(level.bytes);
        total += level.bytes;
        levelFiles.push_back(std::move(levelFile));
    }
    image.data = allocate(total);
    if (!image.data)
    {
        note("Not enough memory for %s\n", path.c_str());
        return false;
    }
    // Levels lie end to end without their headers: after a first level of 262144 bytes level 1
    // starts at 262144, and if that has 65536 bytes, level 2 starts at 327680.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < levelBytes.size(); ++i)
    {
        std::memcpy(image.data.get() + offset, levelBytes[i].data + astcHeaderBytes,
                    static_cast<std::size_t>(levelSizes[i]));
        offset += levelSizes[i];
    }
    image.dataSize = total;
    image.format = Image::ASTC;
    image.width = first.width;
    image.height = first.height;
    image.mipCount = astcFurtherLevels;
    image.rowPitch = 0;
    image.layerSize = 0;
    return true;
}

bool readRaw(Image& image, Bytes file, const std::string& path)
{
    // A longer file is accepted and its tail ignored; the size needed is 1024 * 512 * 12 = 6291456
    // bytes.
    if (file.size < rawBytes)
    {
        note("Raw picture %s holds %zu of its %llu bytes\n", path.c_str(), file.size,
             static_cast<unsigned long long>(rawBytes));
        return false;
    }
    image.width = rawWidth;
    image.height = rawHeight;
    image.rowPitch = rawWidth * rawPixelBytes;
    image.layerSize = rawBytes;
    image.mipCount = 0;
    image.format = Image::RAW;
    return takeData(image, file.data, rawBytes, path);
}

bool readPng(Image& image, Bytes file, const std::string& path)
{
    png::DecodeOptions options;
    // Has the decoder expand palettes, cut 16-bit samples to 8 bits and turn grey into RGB.
    options.toEightBitRgb = true;
    png::Picture picture;
    std::string error;
    if (png::decode(file.data, file.size, options, picture, error) != png::Status::DECODED)
    {
        note("Cannot read %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    static const int formats[] = {Image::UNKNOWN, Image::I8, Image::IA88, Image::RGB888, Image::RGBA8888};
    // The index is the channel count, so entry 0 is a filler; the range test keeps other counts
    // from reading outside the table.
    image.format =
        picture.channels >= 1 && picture.channels <= 4 ? formats[picture.channels] : Image::UNKNOWN;
    image.width = picture.width;
    image.height = picture.height;
    image.rowPitch = picture.rowBytes;
    image.layerSize = std::uint64_t(picture.rowBytes) * picture.height;
    // Copied because picture frees its pixels on return; until then both copies are in memory.
    return takeData(image, picture.pixels.data(), image.layerSize, path);
}

} // namespace QXE::imagefiles
