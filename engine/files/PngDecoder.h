#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The one libpng decoding routine of the code base: the engine's images and the compute layer's
// pictures both read through it. libpng's errors come back as a failed decode with its message,
// never as an abort.
namespace QXE::png
{

constexpr std::size_t signatureBytes = 8;

// The file's own header, before any conversion.
struct Header
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
};

struct Picture
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> pixels;
};

struct DecodeOptions
{
    // Palettes, low bit depths and transparency expanded; 16-bit channels reduced to 8; grey
    // turned to RGB.
    bool toEightBitRgb = false;
    // The file's last row becomes the picture's first.
    bool lastRowFirst = false;
    // Asked once the header is read; false ends the decode as an unsupported picture.
    bool (*accept)(const Header&) = nullptr;
    // Given the header and the bytes the decoded picture will take (its rows and their list)
    // before they are allocated and before any row is decoded; throws to refuse them.
    std::function<void(const Header&, std::size_t pictureBytes)> admit;
};

enum class Status
{
    DECODED,
    NOT_PNG,
    SETUP_FAILED,
    UNSUPPORTED,
    CORRUPT,
    NO_MEMORY
};

bool hasSignature(const std::uint8_t* data, std::size_t size);

// Decodes a whole PNG file held in memory. On failure error holds why in words; what the options'
// admit throws passes through.
Status decode(const std::uint8_t* data, std::size_t size, const DecodeOptions& options, Picture& picture,
              std::string& error);

} // namespace QXE::png
