#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QXE
{

struct RunFolder;

// The engine's CPU-side picture: one block of pixel data with its format, size, mip level count
// and layer count, loaded from PVR, ASTC, PNG or raw files through the engine's file layer.
class Image
{
public:
    enum Kind : std::int32_t
    {
        NO_KIND = 0,
        SINGLE = 2,
        SEQUENCE = 3,
        CUBE_MAP = 4,
        ARRAY = 5
    };
    // Pixel format codes the files map to.
    enum Format : std::int32_t
    {
        UNKNOWN = 0,
        RAW = 3,
        RGB888 = 5,
        BGR888 = 6,
        RGBA8888 = 7,
        RGB565 = 8,
        RGBA5551 = 9,
        RGBA4444 = 10,
        ASTC = 11,
        ETC1 = 12,
        ETC2_RGB = 13,
        ETC2_RGBA = 14,
        DXT1 = 15,
        DXT1_ALPHA = 16,
        DXT2 = 17,
        DXT3 = 18,
        DXT4 = 19,
        DXT5 = 20,
        PVRTC2 = 21,
        PVRTC4 = 22,
        I8 = 28,
        A8 = 29,
        IA88 = 30
    };
    // Sequences whose length is what exists on disk.
    static constexpr std::int32_t asManyAsExist = 0x7FFFFFFF;

    Image() = default;
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // One picture below the place; the extension asked for is only a placeholder (see the
    // candidates below).
    bool load(const RunFolder& place, const std::string& path);
    // Numbered pictures made from pattern with base and first, first + 1, ...: the layers of
    // one image. Returns how many were loaded, 0 on failure.
    std::uint32_t loadLayers(const RunFolder& place, const std::string& base, const char* pattern,
                             std::int32_t first, std::int32_t count);
    // Six faces base_8515 .. base_851a.
    bool loadCubeMap(const RunFolder& place, const std::string& base);
    // base_0001, base_0002, ... up to the first missing number.
    std::uint32_t loadLayerSequence(const RunFolder& place, const std::string& base);
    std::uint32_t loadArray(const RunFolder& place, const std::string& base);

    // Whether a .pvr, .astc or .png variant of the path exists.
    static bool isAvailable(const RunFolder& place, const std::string& path);
    // The path with its extension replaced. A path whose file name holds no '.' has no
    // extension: the new one is appended.
    static std::string withExtension(const std::string& path, const std::string& extension);
    // Name of ASTC level i beside the file of the first level.
    static std::string astcLevelPath(const std::string& path, int level);

    void freeData();

    std::string name;
    std::uint64_t dataSize = 0;
    std::uint64_t rowPitch = 0;
    std::uint64_t layerSize = 0;
    std::int32_t kind = NO_KIND;
    std::int32_t format = UNKNOWN;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layerCount = 0;
    std::uint32_t mipCount = 0;
    std::uint32_t blockWidth = 1;
    std::uint32_t blockHeight = 1;
    std::unique_ptr<std::uint8_t[]> data;
};

} // namespace QXE
