// The Ogg Theora reader on any file: the file is opened confined to its folder, its size and its
// header's frame size offered to a bound before they are allocated, then frames decoded by time.
#include "cvx/media/VideoFile.h"
#include "tools/fuzz/FuzzInput.h"

#include <stdexcept>

namespace
{
// As a run's memory bound, smaller: the fuzzer's memory is the machine's.
constexpr std::uint64_t boundBytes = 64ull << 20;
constexpr std::uint32_t maxSide = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = []
    {
        QXE::setReadFolder(corvane::fuzz::scratchFolder());
        return true;
    }();
    (void)ready;
    corvane::fuzz::writeFile(corvane::fuzz::scratchFolder() + "/input.ogv", data, size);
    std::uint64_t reserved = 0;
    cvx::VideoLoadOptions options;
    options.reserve = [&reserved](std::uint64_t bytes, const std::string& what)
    {
        if (bytes > boundBytes - reserved)
            throw std::length_error(what + " past the bound");
        reserved += bytes;
    };
    options.checkFrameSize = [](std::uint32_t width, std::uint32_t height)
    {
        if (width > maxSide || height > maxSide)
            throw std::length_error("frame too large");
    };
    try
    {
        cvx::VideoFile video("input.ogv", options);
        for (const float time : {0.0f, 1.0f, 0.5f, 7.0f})
        {
            video.decodeAt(time, false);
            unsigned char *y, *u, *v;
            int yStride, uStride, vStride, halfWidth, halfHeight;
            video.frame(&y, &u, &v, &yStride, &uStride, &vStride, &halfWidth, &halfHeight);
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
