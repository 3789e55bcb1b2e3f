#pragma once

#include "engine/files/File.h"

#include <memory>
#include <ogg/ogg.h>
#include <string>
#include <theora/theoradec.h>

namespace cvx
{

// Decodes the Theora stream of an Ogg file held in memory, forward by time, looping at the
// end. Only 4:2:0 streams get a decoder; any other file opens without one.
class TheoraDecoder
{
public:
    // Throws QXE::FileNotExistsException when the file is missing.
    explicit TheoraDecoder(const std::string& name);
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
    std::unique_ptr<QXE::AssetFile> file;

private:
    void findTheoraStream();
    void readRemainingHeaders();
    void createDecoder();
    bool supportedFormat() const;
    void pagesToStream();
    void rewind();
    float wrapped(float time) const;

    ogg_int64_t granulePosition = 0;
};

} // namespace cvx
