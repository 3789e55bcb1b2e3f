/*
 * Builds small picture files in memory as strings: PVR in two versions, ASTC headers and PNG. The
 * put helpers append integers in a fixed byte order, whatever the host uses, and the header
 * builders write sizes as given, so a caller can produce a file that contradicts itself. A PNG is
 * made in layers: png lays out raw rows, storedZlib wraps them, and chunk adds length and checksum
 * around that and around the header. Nothing is shared between calls, so a result depends on the
 * arguments alone.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Picture files written byte by byte by the tests, so every header field is under their control.
namespace imagefixtures
{

// Written unchanged as the colour type byte of the PNG header, so the numbers belong to the format
// and must not be renumbered.
enum PngColor
{
    GREY = 0,
    RGB = 2,
    PALETTE = 3,
    GREY_ALPHA = 4,
    RGBA = 6
};

inline void put32le(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Keeps the low 24 bits only: 0xFFFFFF is the largest value that survives.
inline void put24le(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 3; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put32be(std::string& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Bytes 0, 1, 2, ... of the given length.
inline std::string pattern(std::size_t length, int start = 0)
{
    // Values wrap after 255: with start 5, the byte at index 251 is 0 again.
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((start + i) & 0xFF);
    return bytes;
}

// Legacy PVR: the 52-byte header, then the payload.
inline std::string pvrLegacy(std::uint32_t width, std::uint32_t height, std::uint32_t flags,
                             std::uint32_t dataSize, std::uint32_t bitsPerPixel, std::uint32_t mipCount,
                             const std::string& payload)
{
    std::string out;
    // Height stands before width. The data size is the caller's claim and is not compared with the
    // payload.
    const std::uint32_t words[13] = {52, height, width, mipCount, flags,      dataSize, bitsPerPixel,
                                     0,  0,      0,     0,        0x21525650, 1};
    for (std::uint32_t w : words)
        put32le(out, w);
    return out + payload;
}

// Thirteen words, 52 bytes, precede the metadata. metadataSize is separate from the metadata
// string so that the two can disagree.
inline std::string pvr3(std::uint64_t pixelFormat, std::uint32_t width, std::uint32_t height,
                        std::uint32_t levels, const std::string& metadata, const std::string& payload,
                        std::uint32_t metadataSize)
{
    std::string out;
    put32le(out, 0x03525650);
    put32le(out, 0);
    put32le(out, static_cast<std::uint32_t>(pixelFormat));
    put32le(out, static_cast<std::uint32_t>(pixelFormat >> 32));
    put32le(out, 0); // colour space
    put32le(out, 0); // channel type
    put32le(out, height);
    put32le(out, width);
    put32le(out, 1); // depth
    put32le(out, 1); // surfaces
    put32le(out, 1); // faces
    put32le(out, levels);
    put32le(out, metadataSize);
    return out + metadata + payload;
}

// The result is 16 bytes long: 4 of magic, 3 of block size and three 3-byte dimensions.
inline std::string astcHeader(int blockW, int blockH, int blockD, std::uint32_t w, std::uint32_t h,
                              std::uint32_t d)
{
    std::string out;
    put32le(out, 0x5CA1AB13);
    out += static_cast<char>(blockW);
    out += static_cast<char>(blockH);
    out += static_cast<char>(blockD);
    put24le(out, w);
    put24le(out, h);
    put24le(out, d);
    return out;
}

inline std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
    {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline std::string chunk(const std::string& type, const std::string& data)
{
    std::string out;
    put32be(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    // The checksum covers type and data but not the length in front of them.
    put32be(out, crc32(type + data));
    return out;
}

// A zlib stream of stored blocks: no compression needed to make a valid file.
inline std::string storedZlib(const std::string& raw)
{
    std::string out("\x78\x01", 2);
    std::size_t offset = 0;
    // The body runs once even for empty input, because the stream still needs a block marked as
    // last.
    do
    {
        // A stored block's length field has 16 bits. 70000 bytes become blocks of 65535 and 4465,
        // and only the second is marked last.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + n == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out += raw.substr(offset, n);
        offset += n;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(out, (b << 16) | a);
    return out;
}

inline int channelsOf(PngColor color)
{
    switch (color)
    {
    case GREY:
    case PALETTE:
        return 1;
    case GREY_ALPHA:
        return 2;
    case RGB:
        return 3;
    default:
        return 4;
    }
}

inline std::string pngHeaderChunk(std::uint32_t width, std::uint32_t height, int bitDepth, PngColor color)
{
    std::string ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr += static_cast<char>(bitDepth);
    ihdr += static_cast<char>(color);
    ihdr += std::string(3, '\0');
    return chunk("IHDR", ihdr);
}

// Rows whose sample bytes count up from the row number; extra chunks go before the pixel data.
inline std::string png(std::uint32_t width, std::uint32_t height, PngColor color, int bitDepth = 8,
                       const std::string& extraChunks = std::string())
{
    // Rounds up to whole bytes: 5 one-bit grey pixels take 1 byte, 5 RGB pixels of 16 bits take
    // 30.
    const std::size_t rowBytes = (std::size_t(width) * channelsOf(color) * bitDepth + 7) / 8;
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        raw += '\0'; // no filter
        raw += pattern(rowBytes, static_cast<int>(y * 16));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngHeaderChunk(width, height, bitDepth, color) +
           extraChunks + chunk("IDAT", storedZlib(raw)) + chunk("IEND", "");
}

} // namespace imagefixtures
