/*
 * Builds small Theora clips in memory, writes them to a scratch folder and opens them by name
 * through cvx::VideoFile. Decoding tests ask for a time with decodeAt and then find out which
 * pattern frame is held by comparing its luma with freshly drawn patterns. Its results read as 1
 * for a new frame, 0 when the held frame stays and -1 when there is no frame at all. The remaining
 * tests feed text, foreign, cut, oversized or cancelled input, and check the error raised and that
 * the run's budget returns to zero.
 */
#include "cvx/media/VideoFile.h"

#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "tests/support/TheoraEncoder.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/Scratch.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <ogg/ogg.h>
#include <sstream>
#include <vector>

using zutest::messageOf;
namespace fs = std::filesystem;

namespace
{

// At one frame per second, ten frames make a clip of 10 seconds. The wrap tests depend on that
// length, so changing clipFrames means recomputing their times.
constexpr int clipWidth = 64;
constexpr int clipHeight = 48;
constexpr int clipFrames = 10;

// Returns the whole encoded file as bytes, so that a test can store it as it is, cut it at a page
// boundary or alter its header first.
std::string patternClip(int frames)
{
    theoraenc::Settings settings;
    settings.width = clipWidth;
    settings.height = clipHeight;
    settings.fpsNumerator = 1; // one frame per second: frame k ends at k + 1 seconds
    std::ostringstream out;
    theoraenc::encodePattern(out, settings, frames);
    return out.str();
}

// Draws the same pattern the encoder draws for this index and reduces it to brightness, one byte
// per pixel without row padding. Pixel i takes its colour from bytes 3i to 3i + 2.
std::vector<std::uint8_t> expectedLuma(int index)
{
    std::vector<std::uint8_t> rgb(clipWidth * clipHeight * 3);
    theoraenc::patternFrame(clipWidth, clipHeight, index, rgb.data());
    std::vector<std::uint8_t> luma(clipWidth * clipHeight);
    for (std::size_t i = 0; i < luma.size(); ++i)
        luma[i] = theoraenc::lumaOf(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    return luma;
}

// Lengths of the Ogg pages of a stream, in order.
std::vector<std::size_t> pageLengths(const std::string& bytes)
{
    // An Ogg page starts with 27 fixed bytes, the last of which counts the segments. One length
    // byte per segment follows, then the body, whose size is the sum of those bytes. A page with a
    // single 42-byte segment is therefore 27 + 1 + 42 = 70 bytes long.
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
    // Fewer than 27 bytes left cannot hold another header, which ends the walk. The input must
    // consist of whole pages from its first byte on, because the next header is found purely by
    // adding up lengths.
    while (at + 27 <= bytes.size())
    {
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::size_t segments = header[26];
        std::size_t length = 27 + segments;
        for (std::size_t s = 0; s < segments; ++s)
            length += header[27 + s];
        lengths.push_back(length);
        at += length;
    }
    return lengths;
}

// One logical stream of a codec other than Theora.
std::string otherCodecOgg()
{
    ogg_stream_state stream;
    // 77 is the stream's serial number. With a single stream in the file its value has no further
    // meaning.
    ogg_stream_init(&stream, 77);
    std::string out;
    // The string is taken by value because ogg_packet wants a pointer to writable bytes. libogg
    // copies them in ogg_stream_packetin, so the parameter may go away when the lambda returns.
    auto addPacket = [&](std::string data, int number, bool first, bool last)
    {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(data.data());
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = first;
        packet.e_o_s = last;
        packet.granulepos = number;
        packet.packetno = number;
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        // Flushing forces the packet out at once, where ogg_stream_pageout would hold it back
        // until a page is reasonably full. Each packet thus starts a page of its own, as the first
        // packet of an Ogg stream must.
        while (ogg_stream_flush(&stream, &page))
        {
            out.append(reinterpret_cast<const char*>(page.header), page.header_len);
            out.append(reinterpret_cast<const char*>(page.body), page.body_len);
        }
    };
    // The length is given because the data contains zero bytes: 1 + 6 + 4 + 1 + 2 + 2 = 16.
    // Without it the string would end after the first 7.
    addPacket(std::string("\x01vorbis\0\0\0\0\x02\x44\xac\0\0", 16), 0, true, false);
    for (int i = 1; i < 5; ++i)
        addPacket(std::string(200, static_cast<char>(i)), i, false, i == 4);
    ogg_stream_clear(&stream);
    return out;
}

// Gives each test its own scratch folder and a run context reading from it. VideoInput and
// VideoRefused are aliases of this class, so both suites share the set-up and differ just in the
// name they report.
class Video : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        clips = std::make_unique<QXE::RunContext>(folder.string(), "", nullptr);
    }

    // The pattern frame the video shows now, or -1 when it shows none of them.
    int shownFrame(cvx::VideoFile& video)
    {
        // Takes the mean absolute luma difference to each of the ten patterns and picks the
        // smallest. The codec is lossy, so an exact comparison would fail even for the right
        // frame.
        unsigned char *y, *u, *v;
        int yStride, uStride, vStride, halfWidth, halfHeight;
        if (!video.frame(&y, &u, &v, &yStride, &uStride, &vStride, &halfWidth, &halfHeight))
            return -1;
        // Both flags at 1 mean that the chroma planes have half the luma's width and half its
        // height.
        EXPECT_EQ(halfWidth, 1);
        EXPECT_EQ(halfHeight, 1);
        int best = -1;
        // Larger than any possible mean, which cannot exceed 255, so the first pattern is taken as
        // the best so far.
        double bestError = 1e9;
        for (int index = 0; index < clipFrames; ++index)
        {
            const std::vector<std::uint8_t> luma = expectedLuma(index);
            double error = 0;
            for (int row = 0; row < clipHeight; ++row)
                for (int col = 0; col < clipWidth; ++col)
                    error += std::abs(int(y[std::ptrdiff_t(row) * yStride + col]) -
                                      int(luma[row * clipWidth + col]));
            error /= clipWidth * clipHeight;
            if (error < bestError)
            {
                bestError = error;
                best = index;
            }
        }
        // The nearest pattern alone proves little, since garbage has a nearest one too. The bound
        // of 6 brightness levels per pixel rejects that case, and being an EXPECT it still lets
        // the caller see the index.
        EXPECT_LT(bestError, 6.0) << "decoded frame is far from every pattern frame";
        return best;
    }

    fs::path folder;
    std::unique_ptr<QXE::RunContext> clips;
};

using VideoInput = Video;
using VideoRefused = Video;

} // namespace

TEST_F(VideoInput, DecodesFrameByFrameByTime)
{
    zutest::writeBytes(folder / "clip.ogv", patternClip(clipFrames));
    cvx::VideoFile video(*clips, clips->readFolder(), "clip.ogv");
    EXPECT_EQ(video.width, clipWidth);
    EXPECT_EQ(video.height, clipHeight);
    EXPECT_EQ(video.name, "clip.ogv");
    // Opening a file leaves lastResult at 1 although no frame can be fetched yet. Afterwards it
    // follows what decodeAt returned.
    EXPECT_EQ(video.lastResult, 1);
    EXPECT_EQ(shownFrame(video), -1); // nothing decoded yet

    EXPECT_EQ(video.decodeAt(0.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 0);
    // Asking for the same time again reports 0, nothing new, yet the frame decoded before can
    // still be fetched.
    EXPECT_EQ(video.decodeAt(0.0f, false), 0);
    EXPECT_EQ(video.lastResult, 0);
    EXPECT_EQ(shownFrame(video), 0);

    // Frame k is shown from k + 1 seconds on (its end time, within the half-second window).
    for (int k = 1; k < clipFrames; ++k)
    {
        EXPECT_EQ(video.decodeAt(k + 1.0f, false), 1) << k;
        EXPECT_EQ(shownFrame(video), k);
    }
    // Half a second after the last frame's end the clip has not wrapped yet, so frame 9 stays.
    EXPECT_EQ(video.decodeAt(10.5f, false), 0);
    EXPECT_EQ(shownFrame(video), clipFrames - 1);
}

TEST_F(VideoInput, WrapsAfterItsEnd)
{
    zutest::writeBytes(folder / "clip.ogv", patternClip(clipFrames));
    cvx::VideoFile video(*clips, clips->readFolder(), "clip.ogv");
    // The first request may lie anywhere in the clip: a single call passes over frames 0 to 8 and
    // ends on the last.
    EXPECT_EQ(video.decodeAt(10.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 9);

    // Past the end: the length is measured and the second pass begins.
    EXPECT_EQ(video.decodeAt(11.0f, false), 1);
    // The length is the end time of the last frame, 10 s. Time 11 is thus 1 s into the second
    // pass, where frame 0 ends, and time 14 is 4 s into it, which gives frame 3.
    EXPECT_EQ(video.decoder->loopLength, 10.0f);
    EXPECT_EQ(shownFrame(video), 0);
    EXPECT_EQ(video.decodeAt(14.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 3);
    // The second pass keeps the first pass's frame times up to its last frame.
    EXPECT_EQ(video.decodeAt(20.0f, false), 1);
    // 20 s is exactly two lengths. It must count as the end of the second pass and show frame 9,
    // not as the start of a third.
    EXPECT_EQ(shownFrame(video), 9);
    EXPECT_EQ(video.decoder->loopLength, 10.0f);
    // Far-off times wrap by the measured length.
    EXPECT_EQ(video.decodeAt(1006.0f, false), 1);
    // 1006 s is 100 lengths of 10 s plus 6 s, and the frame ending at 6 s is number 5.
    EXPECT_EQ(shownFrame(video), 5);
}

// Going from 8 s back to 3 s needs a new start, as decoding runs forward. The later step to 4 s
// shows that playback carries on normally from the new position.
TEST_F(VideoInput, RestartsOnAnEarlierTime)
{
    zutest::writeBytes(folder / "clip.ogv", patternClip(clipFrames));
    cvx::VideoFile video(*clips, clips->readFolder(), "clip.ogv");
    EXPECT_EQ(video.decodeAt(8.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 7);
    EXPECT_EQ(video.decodeAt(3.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 2);
    EXPECT_EQ(video.decodeAt(4.0f, false), 1);
    EXPECT_EQ(shownFrame(video), 3);
}

TEST_F(VideoInput, ForceReportsANewFrame)
{
    zutest::writeBytes(folder / "clip.ogv", patternClip(clipFrames));
    cvx::VideoFile video(*clips, clips->readFolder(), "clip.ogv");
    EXPECT_EQ(video.decodeAt(2.0f, false), 1);
    // Repeating a time without force gives 0. With force the answer is 1 although the picture is
    // still frame 1, so a caller can have an unchanged frame treated as new.
    EXPECT_EQ(video.decodeAt(2.0f, true), 1);
    EXPECT_EQ(shownFrame(video), 1);
}

// An absent file raises a different type from one with the wrong content, and its message carries
// the full path instead of the bare name.
TEST_F(VideoInput, MissingFileRaises)
{
    EXPECT_EQ(messageOf<QXE::FileNotExistsException>(
                  [&] { cvx::VideoFile video(*clips, clips->readFolder(), "none.ogv"); }),
              "The file does not exist=" + folder.string() + "/none.ogv");
}

// A file without a complete Theora stream is refused naming it, not opened without a decoder.
TEST_F(VideoRefused, FilesThatAreNotTheoraVideos)
{
    // 2000 lines of 14 characters make 28,000 bytes without a single Ogg page, so the search for
    // headers has to give up at the end of the file.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "no video here\n";
    zutest::writeBytes(folder / "text.ogv", text);
    // This one is well-formed Ogg, so it gets past the page layer and has to be refused for its
    // codec.
    zutest::writeBytes(folder / "audio.ogg", otherCodecOgg());
    const std::string clip = patternClip(2);
    const std::vector<std::size_t> pages = pageLengths(clip);
    ASSERT_GE(pages.size(), 3u);
    // Only the identification header's page.
    zutest::writeBytes(folder / "cut.ogv", clip.substr(0, pages[0]));
    zutest::writeBytes(folder / "empty.ogv", "");
    for (const char* name : {"text.ogv", "audio.ogg", "cut.ogv", "empty.ogv"})
        EXPECT_EQ(
            messageOf<cvx::NotTheoraVideo>([&] { cvx::VideoFile video(*clips, clips->readFolder(), name); }),
            std::string(name) + " is not a Theora video");
}

// The file's size is charged to the run's budget before it is read and the header's frame size
// before the decoder is made, after the frame size was checked; a refusal stops the load there,
// and what the video held goes back with it.
TEST_F(VideoRefused, SizesAreChargedBeforeTheyAreAllocated)
{
    const std::string clip = patternClip(2);
    zutest::writeBytes(folder / "clip.ogv", clip);
    // Just the size in the header changes, so the file itself stays small: its own charge fits and
    // the charge for the frames is the one refused. 99984 is 6249 x 16, a multiple of 16 as
    // Theora's coded frame sizes are.
    zutest::writeBytes(folder / "huge.ogv", theoraenc::withFrameSize(clip, 99984, 99984));
    QXE::RunContext run(folder.string(), "", nullptr);
    // The limit leaves room for the small clip and its decoder, but not for the huge frames or the
    // 2 GB file below.
    run.budget().limit = 1'000'000;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    cvx::VideoLoadOptions options;
    options.what = "video";
    options.checkFrameSize = [&](std::uint32_t w, std::uint32_t h) { sizes.emplace_back(w, h); };
    {
        cvx::VideoFile video(run, run.readFolder(), "clip.ogv", options);
        EXPECT_EQ(video.width, clipWidth);
        // While the video is open it holds two charges, the file's bytes and the decoder's memory.
        // Both go back when it leaves the scope.
        EXPECT_EQ(run.budget().used(), clip.size() + cvx::TheoraDecoder::decoderBytes(64, 48));
    }
    EXPECT_EQ(run.budget().used(), 0u);
    EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{64, 48}}));
    // 99984 x 99984 is about 10 billion pixels, more than 32 bits can hold. A product that wrapped
    // around would fall far below this bound and let the huge clip through.
    EXPECT_GT(cvx::TheoraDecoder::decoderBytes(99984, 99984), 100'000'000'000ull);

    // Returns the text of the stop. If the load goes through, the result is an empty string, which
    // makes the comparison with the expected message fail.
    const auto refusal = [&](const std::string& name)
    {
        try
        {
            cvx::VideoFile video(run, run.readFolder(), name, options);
        }
        catch (const QXE::RunStop& stop)
        {
            EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
            return stop.text;
        }
        return std::string();
    };
    const std::string bound = " bytes, past the 1000000 bytes one run may keep for its scene in host and "
                              "device memory together";
    EXPECT_EQ(refusal("huge.ogv"), "script stopped: video frames 99984 x 99984 needs " +
                                       std::to_string(cvx::TheoraDecoder::decoderBytes(99984, 99984)) +
                                       bound);
    // The file's bytes were already charged when the frames were refused, so this shows that a
    // constructor that throws gives back what it had taken.
    EXPECT_EQ(run.budget().used(), 0u);

    // A sparse file of 2 GB is refused on its size, nothing of it read.
    const fs::path big = folder / "big.ogv";
    zutest::writeBytes(big, "");
    // Resizing sets the length without writing data, so the test needs no 2 GB of content.
    fs::resize_file(big, 2'000'000'000ull);
    EXPECT_EQ(refusal("big.ogv"), "script stopped: video file needs 2000000000" + bound);
    EXPECT_EQ(run.budget().used(), 0u);
}

// A cancelled run stops the load before the headers are read, and a decode at once.
TEST_F(VideoRefused, LoadingAndDecodingHearCancel)
{
    zutest::writeBytes(folder / "clip.ogv", patternClip(clipFrames));
    // The run gets a pointer to this flag, so the later changes reach it without a new context.
    // The flag is declared first and therefore outlives the run.
    std::atomic<bool> cancelled{true};
    QXE::RunContext run(folder.string(), "", &cancelled);
    EXPECT_THROW(cvx::VideoFile(run, run.readFolder(), "clip.ogv", {}), QXE::RunStop);
    EXPECT_EQ(run.budget().used(), 0u);
    cancelled = false;
    cvx::VideoFile video(run, run.readFolder(), "clip.ogv", {});
    EXPECT_EQ(video.decodeAt(2.0f, false), 1);
    cancelled = true;
    // A cancelled load throws RunStop, whereas a cancelled decode returns 0. The caller keeps the
    // frame for 2 s and has to learn of the cancel elsewhere.
    EXPECT_EQ(video.decodeAt(8.0f, false), 0) << "the earlier frame stays";
}

// A decoder that wraps at the end of the file could search a clip without frames for ever. Here
// decodeAt must give -1, and the second call checks that the first left no state in which the
// search starts to spin.
TEST_F(VideoRefused, HeadersWithoutFramesDoNotLoopForever)
{
    const std::string clip = patternClip(2);
    const std::vector<std::size_t> pages = pageLengths(clip);
    ASSERT_GE(pages.size(), 3u);
    // The two header pages (identification alone, then comment and set-up), no frames.
    zutest::writeBytes(folder / "headers.ogv", clip.substr(0, pages[0] + pages[1]));
    cvx::VideoFile video(*clips, clips->readFolder(), "headers.ogv");
    // Theora has three header packets. The last two share a page, so two pages are enough for a
    // complete set and a working decoder.
    EXPECT_EQ(video.decoder->headerCount, 3);
    EXPECT_TRUE(video.decoder->hasDecoder());
    EXPECT_EQ(video.decodeAt(5.0f, false), -1);
    EXPECT_EQ(video.decodeAt(5.0f, false), -1);
    EXPECT_EQ(shownFrame(video), -1);
}
