// The PNG decoder both the engine and the compute layer read pictures through, in both of its
// conversions.
#include "engine/files/PngDecoder.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (bool toEightBitRgb : {false, true})
    {
        QXE::png::DecodeOptions options;
        options.toEightBitRgb = toEightBitRgb;
        options.lastRowFirst = toEightBitRgb;
        QXE::png::Picture picture;
        std::string error;
        QXE::png::decode(data, size, options, picture, error);
    }
    return 0;
}
