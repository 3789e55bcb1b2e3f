#pragma once

// PNG files byte by byte, for tests that hand a reader what no encoder would write: a header
// claiming any size, chunks of any content.

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace pngbytes
{

// One chunk with its length and checksum as libpng expects them.
inline std::string chunk(const std::string& type, const std::string& data)
{
    auto bigEndian = [](std::uint32_t value)
    {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crc);
}

// The signature and the header of an 8-bit RGBA picture of the given size.
inline std::string head(std::uint32_t width, std::uint32_t height)
{
    std::string header;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>(value >> shift);
    header += std::string{8, 6, 0, 0, 0}; // depth, colour type, compression, filter, interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
}

// A zlib stream of the given number of zero bytes.
inline std::string zeroes(std::size_t count)
{
    const std::vector<Bytef> plain(count, 0);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(count)));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(packed.data(), &packedSize, plain.data(), static_cast<uLong>(count));
    return std::string(reinterpret_cast<const char*>(packed.data()), packedSize);
}

// A file of about a megabyte whose header declares 16384 x 16384 RGBA pixels (a gigabyte once
// decoded, which its size allows at deflate's best ratio); its data is no deflate stream, so any
// row decoded would fail as corrupt.
inline std::string hugePicture()
{
    return head(16384, 16384) + chunk("IDAT", std::string(1100 * 1000, '\0')) + chunk("IEND", "");
}

// What decoding the huge picture would take: its rows and their list.
constexpr unsigned long long hugePictureBytes = 16384ull * 16384 * 4 + 16384ull * sizeof(void*);

} // namespace pngbytes
