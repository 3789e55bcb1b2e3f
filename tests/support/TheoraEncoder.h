#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Encodes RGB frames as a 4:2:0 Ogg Theora stream. The same frames and settings always give
// the same bytes (fixed stream serial number, no time or randomness in the stream).
namespace theoraenc
{

struct Settings
{
    int width = 0; // picture size in pixels; the coded frame is padded to multiples of 16
    int height = 0;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    int quality = 48; // 0 to 63
};

// Fills the RGB frame of the given index: width * height * 3 bytes, rows top to bottom.
using FrameSource = std::function<void(int index, std::uint8_t* rgb)>;

// Writes frameCount frames to out; throws std::runtime_error on bad settings or a failed write.
void encode(std::ostream& out, const Settings& settings, int frameCount, const FrameSource& source);

// A generated clip: a tinted background whose brightness steps with the frame index (ten levels)
// and a coloured square moving right, so that nearby frames differ clearly.
void patternFrame(int width, int height, int index, std::uint8_t* rgb);
// Writes frameCount frames of that pattern at the settings' size.
void encodePattern(std::ostream& out, const Settings& settings, int frameCount);
// The pattern clip of that size and frame count, at 25 frames a second.
std::string patternClip(int width, int height, int frameCount);

// The encoded clip with its header's coded frame size set to width x height (multiples of 16, the
// picture size unchanged) and its page checksum made again: a hostile header a decoder must
// check before it allocates for it.
std::string withFrameSize(std::string clip, std::uint32_t width, std::uint32_t height);

// BT.601 studio-range conversion, the one the encoder applies.
std::uint8_t lumaOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

} // namespace theoraenc
