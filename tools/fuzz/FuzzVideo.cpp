// The Ogg Theora reader on any file: the file is opened confined to its folder, its size and its
// header's frame size offered to a bound before they are allocated, then frames decoded by time.
#include "cvx/media/VideoFile.h"
#include "engine/files/RunContext.h"
#include "tools/fuzz/FuzzInput.h"

#include <cstdlib>
#include <stdexcept>

namespace
{
// As a run's memory budget, smaller: the fuzzer's memory is the machine's.
constexpr std::uint64_t boundBytes = 64ull << 20;
constexpr std::uint32_t maxSide = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QXE::RunContext run(corvane::fuzz::scratchFolder(), "", nullptr);
    corvane::fuzz::writeFile(corvane::fuzz::scratchFolder() + "/input.ogv", data, size);
    run.budget().limit = boundBytes;
    cvx::VideoLoadOptions options;
    options.what = "input.ogv";
    options.checkFrameSize = [](std::uint32_t width, std::uint32_t height)
    {
        if (width > maxSide || height > maxSide)
            throw std::length_error("frame too large");
    };
    try
    {
        cvx::VideoFile video(run, run.readFolder(), "input.ogv", options);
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
    catch (const QXE::RunStop&)
    {
    }
    // What the video held went with it: a byte left charged is a charge without its release.
    if (run.budget().used() != 0)
        std::abort();
    return 0;
}
