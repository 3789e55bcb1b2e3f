#pragma once

#include "engine/files/File.h"
#include "engine/files/MemoryBudget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ogg/ogg.h>
#include <stdexcept>
#include <string>
#include <theora/theoradec.h>

namespace QXE
{
class RunContext;
}

namespace cvx
{

// What a video may take; the program that shows it sets them.
struct VideoLoadOptions
{
    // Names the video in what the run's budget is charged: the file's bytes (from fstat, before it
    // is read) as "<what> file", the decoder's frames (from the header, before the decoder is
    // made) as "<what> frames <width> x <height>".
    std::string what;
    // Called with the header's frame size before the decoder is made; throws to refuse a size
    // the program cannot show.
    std::function<void(std::uint32_t width, std::uint32_t height)> checkFrameSize;
};

// A file that holds no Theora video this decoder takes; the text names the file.
struct NotTheoraVideo : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Decodes the Theora stream of an Ogg file held in memory, forward by time, looping at the
// end. Only 4:2:0 streams are taken; the file, read through its confined open, and the frames
// are offered to the options' checks before either is allocated.
class TheoraDecoder
{
public:
    // Below folder, for a run: the file and the frames are charged to its budget while the decoder
    // lives (a refusal throws QXE::RunStop), and once it is cancelled the file read stops with
    // QXE::RunStop (Cancelled) and a decode returns the frame it has. Throws
    // QXE::FileNotExistsException when the file is missing (FileRefusedException when its open is
    // refused), NotTheoraVideo when it holds no 4:2:0 Theora stream.
    TheoraDecoder(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name,
                  const VideoLoadOptions& options);
    ~TheoraDecoder();
    TheoraDecoder(const TheoraDecoder&) = delete;
    TheoraDecoder& operator=(const TheoraDecoder&) = delete;

    // Decodes until the current frame lies within 0.5 s before time. 1: a new frame was
    // decoded (or force is set); 0: none, but an earlier frame exists; -1: no frame at all.
    int decodeTo(float time, bool force);

    // The planes of the current frame; false when there is none. Strides may be negative.
    bool frame(unsigned char** y, unsigned char** u, unsigned char** v, int* yStride, int* uStride,
               int* vStride, int* halfWidth, int* halfHeight);

    // 1: bytes were added to the sync state, 0: end of file, -1: the sync state refused.
    int readMore();

    bool hasDecoder() const { return decoder != nullptr; }

    int headerCount = 0;
    ogg_stream_state stream;
    ogg_packet packet;
    ogg_sync_state sync;
    ogg_page page;
    th_info info;
    th_comment comment;
    th_dec_ctx* decoder = nullptr;
    th_setup_info* setup = nullptr;
    th_ycbcr_buffer planes;
    float currentTime = -1.0f;
    float loopLength = -1.0f;
    float lastFrameTime = 0.0f;
    bool gotFrame = false;
    // Holds the file's bytes and their charge.
    std::unique_ptr<QXE::File> file;
    // The frames' bytes of the run's budget.
    QXE::MemoryCharge charge;

    // Bytes libtheora allocates for a decoder of frames of this size.
    static std::uint64_t decoderBytes(std::uint32_t width, std::uint32_t height);

private:
    void start(const std::string& name, const VideoLoadOptions& options);
    void loadFile(const VideoLoadOptions& options);
    void readHeaders(const std::string& name, const VideoLoadOptions& options);
    void clear();
    void findTheoraStream();
    void readRemainingHeaders();
    void createDecoder();
    bool supportedFormat() const;
    void pagesToStream();
    void rewind();
    float wrapped(float time) const;

    ogg_int64_t granulePosition = 0;
    const QXE::RunContext* run_;
};

} // namespace cvx
