#include "cvx/media/TheoraDecoder.h"

#include "engine/files/RunContext.h"
#include "zu/ConfinedOpen.h"

#include <algorithm>
#include <cmath>

namespace cvx
{

namespace
{

constexpr int chunkBytes = 4096;
constexpr int theoraHeaderPackets = 3;
constexpr ogg_uint32_t maxFrameSide = 99999;
// libtheora 1.1 pads each reference frame by 16 pixels on every side.
constexpr std::uint64_t framePadding = 32;
// Per padded pixel: three 4:2:0 reference frames (4.5 bytes) and, per 8x8 block, its token,
// extra-bit and state tables (about 6.6 bytes a pixel), rounded up.
constexpr std::uint64_t decoderBytesPerPixel = 12;
constexpr int maxColorSpace = 2;
// A wanted time is served by a frame that ends at most this long before it.
constexpr float frameWindowSeconds = 0.5f;

// What is charged for a part of the video, named after it.
std::string partName(const VideoLoadOptions& options, const std::string& part)
{
    return options.what.empty() ? part : options.what + " " + part;
}

} // namespace

TheoraDecoder::TheoraDecoder(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name,
                             const VideoLoadOptions& options)
    : file(std::make_unique<QXE::File>(QXE::RunFolder(run, folder), name, QXE::File::READ)),
      charge(&run.budget()), run_(&run)
{
    start(name, options);
}

void TheoraDecoder::start(const std::string& name, const VideoLoadOptions& options)
{
    loadFile(options);
    ogg_sync_init(&sync);
    th_comment_init(&comment);
    th_info_init(&info);
    try
    {
        readHeaders(name, options);
    }
    catch (...)
    {
        clear();
        throw;
    }
}

TheoraDecoder::~TheoraDecoder()
{
    clear();
}

void TheoraDecoder::clear()
{
    if (decoder)
        th_decode_free(decoder);
    decoder = nullptr;
    th_setup_free(setup);
    setup = nullptr;
    if (headerCount > 0)
        ogg_stream_clear(&stream);
    headerCount = 0;
    th_info_clear(&info);
    th_comment_clear(&comment);
    ogg_sync_clear(&sync);
}

std::uint64_t TheoraDecoder::decoderBytes(std::uint32_t width, std::uint32_t height)
{
    return (width + framePadding) * (height + framePadding) * decoderBytesPerPixel;
}

// The whole file stays in memory, charged from its size before a byte is read.
void TheoraDecoder::loadFile(const VideoLoadOptions& options)
{
    file->what = partName(options, "file");
    file->open();
    file->loadToMemory();
}

// The frame size is checked before th_decode_alloc, which allocates for it at once.
void TheoraDecoder::readHeaders(const std::string& name, const VideoLoadOptions& options)
{
    findTheoraStream();
    if (headerCount > 0)
        readRemainingHeaders();
    run_->stopIfCancelled();
    if (headerCount < theoraHeaderPackets)
        throw NotTheoraVideo(name + " is not a Theora video");
    if (!supportedFormat())
        throw NotTheoraVideo(name + " is not a Theora video of 4:2:0 frames up to " +
                             std::to_string(maxFrameSide) + " pixels a side");
    if (options.checkFrameSize)
        options.checkFrameSize(info.frame_width, info.frame_height);
    charge.add(decoderBytes(info.frame_width, info.frame_height),
               partName(options, "frames " + std::to_string(info.frame_width) + " x " +
                                     std::to_string(info.frame_height)));
    createDecoder();
    th_setup_free(setup);
    setup = nullptr;
}

// Offers the first packet of every beginning-of-stream page to the Theora header decoder,
// up to the first page that begins no stream.
void TheoraDecoder::findTheoraStream()
{
    while (readMore() > 0)
    {
        while (ogg_sync_pageout(&sync, &page) > 0)
        {
            if (!ogg_page_bos(&page))
            {
                if (headerCount > 0)
                    ogg_stream_pagein(&stream, &page);
                return;
            }
            ogg_stream_state trial;
            ogg_stream_init(&trial, ogg_page_serialno(&page));
            ogg_stream_pagein(&trial, &page);
            if (headerCount == 0 && ogg_stream_packetout(&trial, &packet) > 0 &&
                th_decode_headerin(&info, &comment, &setup, &packet) > 0)
            {
                stream = trial;
                headerCount = 1;
            }
            else
            {
                ogg_stream_clear(&trial);
            }
        }
    }
}

void TheoraDecoder::readRemainingHeaders()
{
    while (headerCount < theoraHeaderPackets)
    {
        const int got = ogg_stream_packetout(&stream, &packet);
        if (got < 0)
            return;
        if (got > 0)
        {
            // 0 means video data before the headers were complete.
            if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0)
                return;
            ++headerCount;
        }
        else if (ogg_sync_pageout(&sync, &page) > 0)
        {
            ogg_stream_pagein(&stream, &page);
        }
        else if (readMore() <= 0)
        {
            return;
        }
    }
}

bool TheoraDecoder::supportedFormat() const
{
    return info.frame_width <= maxFrameSide && info.frame_height <= maxFrameSide &&
           static_cast<int>(info.colorspace) <= maxColorSpace && info.pixel_fmt == TH_PF_420;
}

void TheoraDecoder::createDecoder()
{
    decoder = th_decode_alloc(&info, setup);
    if (!decoder)
        return;
    int level = 0;
    th_decode_ctl(decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
}

int TheoraDecoder::readMore()
{
    if (run_->cancelled())
        return -1;
    char* target = ogg_sync_buffer(&sync, chunkBytes);
    if (!target)
        return -1;
    const std::size_t bytes = file->read(target, 1, chunkBytes);
    if (bytes == 0)
        return 0;
    if (ogg_sync_wrote(&sync, static_cast<long>(bytes)) != 0)
        return -1;
    return 1;
}

void TheoraDecoder::pagesToStream()
{
    while (ogg_sync_pageout(&sync, &page) > 0)
        ogg_stream_pagein(&stream, &page);
}

// Back to the start of the file. The sync and stream states are emptied too, so nothing
// read before the rewind is decoded after it.
void TheoraDecoder::rewind()
{
    granulePosition = 0;
    // The decoder's frame count goes back to where a fresh decoder starts, so the first frame
    // of every pass gets the same time as on the first pass (a plain 0 would make each frame
    // of later passes one frame early and shorten the measured loop).
    // Streams from 3.2.1 on count frames from 1 in their granule positions.
    const bool countsFromOne =
        info.version_major > 3 ||
        (info.version_major == 3 &&
         (info.version_minor > 2 || (info.version_minor == 2 && info.version_subminor >= 1)));
    const int granuleBias = countsFromOne ? 1 : 0;
    ogg_int64_t restart = static_cast<ogg_int64_t>(granuleBias) << info.keyframe_granule_shift;
    th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &restart, sizeof restart);
    currentTime = 0.0f;
    file->seek(0, SEEK_SET);
    ogg_sync_reset(&sync);
    ogg_stream_reset(&stream);
}

float TheoraDecoder::wrapped(float time) const
{
    if (loopLength <= 0.0f || !(time > loopLength))
        return time;
    // Subtracting the length while time exceeds it, without looping for far-off times.
    const float rest = std::fmod(time, loopLength);
    return rest > 0.0f ? rest : loopLength;
}

int TheoraDecoder::decodeTo(float time, bool force)
{
    if (!decoder)
        return force ? 1 : -1;
    float t = wrapped(time);
    if (currentTime > t)
        rewind();

    bool newFrame = false;
    while (t - currentTime > frameWindowSeconds)
    {
        if (run_->cancelled())
            return gotFrame ? 0 : -1;
        int got;
        while ((got = ogg_stream_packetout(&stream, &packet)) == 0)
        {
            const int more = readMore();
            if (more == 0)
            {
                loopLength = lastFrameTime;
                // A whole pass without a frame time: looping would never get anywhere.
                if (loopLength <= 0.0f)
                    return -1;
                rewind();
                t = wrapped(t);
            }
            else if (more < 0)
            {
                return gotFrame ? 0 : -1;
            }
            pagesToStream();
        }
        if (got < 0)
            continue; // a gap in the stream; the packets after it follow
        const int decoded = th_decode_packetin(decoder, &packet, &granulePosition);
        if (decoded == 0 || decoded == TH_DUPFRAME)
        {
            gotFrame = true;
            newFrame = true;
        }
        currentTime = static_cast<float>(th_granule_time(decoder, granulePosition));
        lastFrameTime = currentTime;
    }
    if (newFrame || force)
        return 1;
    return gotFrame ? 0 : -1;
}

bool TheoraDecoder::frame(unsigned char** y, unsigned char** u, unsigned char** v, int* yStride, int* uStride,
                          int* vStride, int* halfWidth, int* halfHeight)
{
    if (!decoder || !gotFrame || th_decode_ycbcr_out(decoder, planes) != 0)
        return false;
    *y = planes[0].data;
    *u = planes[1].data;
    *v = planes[2].data;
    *yStride = planes[0].stride;
    *uStride = planes[1].stride;
    *vStride = planes[2].stride;
    *halfWidth = (info.pixel_fmt & 1) ? 0 : 1;
    *halfHeight = (info.pixel_fmt & 2) ? 0 : 1;
    return true;
}

} // namespace cvx
