/*
 * Turns RGB frames from a callback into an Ogg Theora stream. Each frame is padded and converted
 * to three planes and handed to the encoder, whose packets are gathered into Ogg pages for the
 * output. The header packets must go out before the first frame, and the last frame must be marked
 * so that the stream ends properly. A moving test pattern can serve as the frame source, and the
 * coded size in a finished clip can be overwritten.
 */
#include "tests/support/TheoraEncoder.h"

#include <algorithm>
#include <memory>
#include <ogg/ogg.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <theora/theoraenc.h>

namespace theoraenc
{

namespace
{

// Fixed so that the output does not change from run to run.
constexpr int streamSerial = 0x43565831;
constexpr int macroBlock = 16;
constexpr int maxQuality = 63;

// Theora codes whole 16-pixel blocks, so a side is rounded up: 30 gives 45 / 16 = 2 blocks, 32
// pixels, while 48 stays 48.
int paddedSide(int side)
{
    return (side + macroBlock - 1) / macroBlock * macroBlock;
}

std::uint8_t clampByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

std::uint8_t chromaB(int r, int g, int b)
{
    // The three weights add up to zero, so a grey gives 128. Pure blue gives (28560 + 128) >> 8 =
    // 112, then 240.
    return clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}

std::uint8_t chromaR(int r, int g, int b)
{
    return clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Y, Cb and Cr planes of the padded frame; the picture is repeated into the padding.
class Planes
{
public:
    // The luma size is computed from width and height and the chroma sizes from y_, so the members
    // must stay declared in this order. Both sides are multiples of 16, so a quarter of the luma
    // size is exact.
    Planes(int pictureWidth, int pictureHeight)
        : width(paddedSide(pictureWidth)), height(paddedSide(pictureHeight)), pictureWidth_(pictureWidth),
          pictureHeight_(pictureHeight), y_(std::size_t(width) * height), cb_(y_.size() / 4),
          cr_(y_.size() / 4)
    {
    }

    void convert(const std::uint8_t* rgb)
    {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
            {
                const std::uint8_t* p = pixel(rgb, col, row);
                y_[std::size_t(row) * width + col] = lumaOf(p[0], p[1], p[2]);
            }
        for (int row = 0; row < height / 2; ++row)
            for (int col = 0; col < width / 2; ++col)
            {
                // A chroma sample covers 2 x 2 pixels, averaged in RGB before the conversion.
                // Adding 2 rounds to nearest: a sum of 42 gives 11, not 10.
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                    {
                        const std::uint8_t* p = pixel(rgb, 2 * col + dx, 2 * row + dy);
                        r += p[0];
                        g += p[1];
                        b += p[2];
                    }
                const std::size_t at = std::size_t(row) * (width / 2) + col;
                cb_[at] = chromaB((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
                cr_[at] = chromaR((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
            }
    }

    // The buffer only points into the plane vectors, so it must not be used after this object is
    // gone.
    void describe(th_ycbcr_buffer buffer)
    {
        std::uint8_t* data[3] = {y_.data(), cb_.data(), cr_.data()};
        for (int plane = 0; plane < 3; ++plane)
        {
            const int shift = plane == 0 ? 0 : 1;
            buffer[plane].width = width >> shift;
            buffer[plane].height = height >> shift;
            buffer[plane].stride = width >> shift;
            buffer[plane].data = data[plane];
        }
    }

    const int width;
    const int height;

private:
    const std::uint8_t* pixel(const std::uint8_t* rgb, int col, int row) const
    {
        // Positions in the padding take the nearest edge pixel: in a picture 30 wide, columns 30
        // and 31 read column 29.
        col = std::min(col, pictureWidth_ - 1);
        row = std::min(row, pictureHeight_ - 1);
        return rgb + (std::size_t(row) * pictureWidth_ + col) * 3;
    }

    int pictureWidth_;
    int pictureHeight_;
    std::vector<std::uint8_t> y_;
    std::vector<std::uint8_t> cb_;
    std::vector<std::uint8_t> cr_;
};

struct EncoderFree
{
    void operator()(th_enc_ctx* encoder) const { th_encode_free(encoder); }
};

// Owns the libogg stream state, which a copy would clear a second time, hence no copying. It keeps
// only a reference to the output, which must outlive it.
class OggWriter
{
public:
    explicit OggWriter(std::ostream& out) : out_(out) { ogg_stream_init(&stream_, streamSerial); }
    ~OggWriter() { ogg_stream_clear(&stream_); }
    OggWriter(const OggWriter&) = delete;
    OggWriter& operator=(const OggWriter&) = delete;

    // libogg copies the packet's bytes, so the encoder may reuse its packet memory afterwards.
    void add(ogg_packet& packet) { ogg_stream_packetin(&stream_, &packet); }

    // Full pages only; flush forces out the rest as well.
    void writePages(bool flush)
    {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page))
        {
            out_.write(reinterpret_cast<const char*>(page.header), page.header_len);
            out_.write(reinterpret_cast<const char*>(page.body), page.body_len);
        }
        // A failed write leaves the stream in a failed state, so one check after the loop covers
        // the pages written in it.
        if (!out_)
            throw std::runtime_error("Cannot write the video stream");
    }

private:
    std::ostream& out_;
    ogg_stream_state stream_;
};

std::unique_ptr<th_enc_ctx, EncoderFree> makeEncoder(const Settings& settings, const Planes& planes)
{
    th_info info;
    th_info_init(&info);
    // The coded frame must match the padded planes, while the picture size is the real one, so
    // that a player can crop the padding away.
    info.frame_width = static_cast<ogg_uint32_t>(planes.width);
    info.frame_height = static_cast<ogg_uint32_t>(planes.height);
    info.pic_width = static_cast<ogg_uint32_t>(settings.width);
    info.pic_height = static_cast<ogg_uint32_t>(settings.height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = static_cast<ogg_uint32_t>(settings.fpsNumerator);
    info.fps_denominator = static_cast<ogg_uint32_t>(settings.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    // With no target bitrate the quality setting alone steers the encoder.
    info.target_bitrate = 0;
    info.quality = settings.quality;
    std::unique_ptr<th_enc_ctx, EncoderFree> encoder(th_encode_alloc(&info));
    // Cleared before the check, so that it is released when the encoder was refused too.
    th_info_clear(&info);
    if (!encoder)
        throw std::runtime_error("The Theora encoder refused the settings");
    return encoder;
}

void writeHeaders(th_enc_ctx* encoder, OggWriter& writer)
{
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    int result;
    // The call gives a positive value with each header packet, 0 when none is left and a negative
    // value on error, so the error is looked at after the loop, once the comment is cleared.
    while ((result = th_encode_flushheader(encoder, &comment, &packet)) > 0)
    {
        writer.add(packet);
        // The identification header must sit alone on the first page.
        if (first)
            writer.writePages(true);
        first = false;
    }
    th_comment_clear(&comment);
    if (result < 0)
        throw std::runtime_error("The Theora encoder could not write its headers");
    // Closes the page with the remaining headers, since the first frame's packet must start a new
    // one.
    writer.writePages(true);
}

// Must run before the planes are sized from these values. A frame count of zero is refused as
// well: no frame would be marked as the last.
void checkSettings(const Settings& settings, int frameCount)
{
    if (settings.width <= 0 || settings.height <= 0 || settings.fpsNumerator <= 0 ||
        settings.fpsDenominator <= 0 || settings.quality < 0 || settings.quality > maxQuality ||
        frameCount <= 0)
        throw std::runtime_error("Invalid video settings");
}

} // namespace

std::uint8_t lumaOf(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Black gives 16 and white (56100 + 128) >> 8 = 219, then 235, so results stay within 16 to
    // 235.
    return clampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

void encode(std::ostream& out, const Settings& settings, int frameCount, const FrameSource& source)
{
    checkSettings(settings, frameCount);
    Planes planes(settings.width, settings.height);
    auto encoder = makeEncoder(settings, planes);
    OggWriter writer(out);
    writeHeaders(encoder.get(), writer);

    // One buffer serves the whole clip: pixels a source leaves unset keep their values from the
    // frame before.
    std::vector<std::uint8_t> rgb(std::size_t(settings.width) * settings.height * 3);
    th_ycbcr_buffer buffer;
    for (int index = 0; index < frameCount; ++index)
    {
        source(index, rgb.data());
        planes.convert(rgb.data());
        planes.describe(buffer);
        if (th_encode_ycbcr_in(encoder.get(), buffer) != 0)
            throw std::runtime_error("The Theora encoder refused a frame");
        // Tells the encoder to put the end-of-stream mark on the final packet.
        const int last = index == frameCount - 1 ? 1 : 0;
        ogg_packet packet;
        while (th_encode_packetout(encoder.get(), last, &packet) > 0)
            writer.add(packet);
        writer.writePages(false);
    }
    writer.writePages(true);
}

void patternFrame(int width, int height, int index, std::uint8_t* rgb)
{
    constexpr int levels = 10;
    constexpr int levelStep = 20;
    constexpr int tint = 32;
    // Runs from 20 to 200 and repeats after ten frames. The tint adds at most 31, so the
    // background peaks at 231, below the clamp.
    const int level = levelStep + (index % levels) * levelStep;
    const int side = std::max(1, std::max(width, height) / 8);
    // At 64 x 48 the square has sides of 8 and moves 4 pixels a frame, starting again at the left
    // after 16 frames. The width must be positive for the remainder; encode checks that before it
    // asks for a frame.
    const int squareX = (index * std::max(1, width / 16)) % width;
    const int squareY = height / 3;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
        {
            std::uint8_t* p = rgb + (std::size_t(row) * width + col) * 3;
            const bool inSquare =
                col >= squareX && col < squareX + side && row >= squareY && row < squareY + side;
            if (inSquare)
            {
                p[0] = 240;
                p[1] = 200;
                p[2] = 40;
            }
            else
            {
                p[0] = clampByte(level + col * tint / width);
                p[1] = clampByte(level);
                p[2] = clampByte(level + row * tint / height);
            }
        }
}

void encodePattern(std::ostream& out, const Settings& settings, int frameCount)
{
    const int width = settings.width;
    const int height = settings.height;
    encode(out, settings, frameCount,
           [width, height](int index, std::uint8_t* rgb) { patternFrame(width, height, index, rgb); });
}

std::string patternClip(int width, int height, int frameCount)
{
    Settings settings;
    settings.width = width;
    settings.height = height;
    std::ostringstream out;
    encodePattern(out, settings, frameCount);
    return out.str();
}

} // namespace theoraenc

namespace theoraenc
{

std::string withFrameSize(std::string clip, std::uint32_t width, std::uint32_t height)
{
    // The first page holds the identification header alone: "\x80theora", three version
    // bytes, then the frame's width and height in 16-pixel macroblocks, big-endian.
    constexpr std::size_t pageHeaderBytes = 27;
    if (clip.size() < pageHeaderBytes)
        throw std::runtime_error("no Ogg page to patch");
    auto* bytes = reinterpret_cast<unsigned char*>(clip.data());
    // Byte 26 counts the entries of the segment table that follows the fixed header: with one
    // entry the body starts at byte 28.
    const std::size_t headerBytes = pageHeaderBytes + bytes[26];
    std::size_t bodyBytes = 0;
    for (std::size_t s = 0; s < bytes[26]; ++s)
        bodyBytes += bytes[pageHeaderBytes + s];
    // The patch writes up to body byte 13, so at least 14 bytes are needed.
    if (clip.size() < headerBytes + bodyBytes || bodyBytes < 14 || bytes[headerBytes] != 0x80)
        throw std::runtime_error("no Theora identification header to patch");
    unsigned char* body = bytes + headerBytes;
    // A remainder is dropped, and each count has two bytes: 16384 pixels are 1024 blocks, stored
    // as 4 and 0.
    const std::uint32_t blocksWide = width / 16;
    const std::uint32_t blocksHigh = height / 16;
    body[10] = static_cast<unsigned char>(blocksWide >> 8);
    body[11] = static_cast<unsigned char>(blocksWide);
    body[12] = static_cast<unsigned char>(blocksHigh >> 8);
    body[13] = static_cast<unsigned char>(blocksHigh);
    ogg_page page;
    page.header = bytes;
    page.header_len = static_cast<long>(headerBytes);
    page.body = body;
    page.body_len = static_cast<long>(bodyBytes);
    // The checksum covers header and body, so it is made last; with the old one a reader would
    // drop the page.
    ogg_page_checksum_set(&page);
    return clip;
}

} // namespace theoraenc
