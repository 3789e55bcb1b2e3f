#include "engine/files/PngDecoder.h"

#include "engine/files/PngMessages.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <string>
#include <utility>

namespace QXE::png
{

namespace
{

// Far above any picture or texture we read, far below what a hostile header can claim: libpng
// refuses wider or taller files before it allocates rows.
constexpr png_uint_32 maxDimension = 16384;
// Ancillary chunks kept at most (text, unknown, sPLT), and the largest single chunk libpng buffers
// (also the most a compressed text or profile may inflate to).
constexpr png_uint_32 maxCachedChunks = 128;
constexpr png_alloc_size_t maxChunkBytes = 4 * 1024 * 1024;
constexpr std::size_t chunkFrameBytes = 12; // length, type, CRC

// Deflate expands at most about 1032 to 1: a header claiming more pixels than the file's bytes
// can hold is corrupt, and is refused before anything is allocated for it.
constexpr std::uint64_t maxInflateRatio = 1032;

// --- libpng boundary ---------------------------------------------------------------------
// libpng reports errors by longjmp. Each function below that calls into libpng sets its own
// jump target first and, like the callbacks, holds only trivially destructible locals, so a
// jump never skips a C++ destructor.

struct Reader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    Messages messages;
};

void readFromMemory(png_structp png, png_bytep destination, png_size_t length)
{
    Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset)
        png_error(png, "unexpected end of file");
    std::memcpy(destination, reader->data + reader->offset, length);
    reader->offset += length;
}

bool readHeader(Reader* reader, Header* header)
{
    if (setjmp(png_jmpbuf(reader->png)))
        return false;
    png_set_read_fn(reader->png, reader, readFromMemory);
    png_set_sig_bytes(reader->png, static_cast<int>(signatureBytes));
    png_set_user_limits(reader->png, maxDimension, maxDimension);
    png_set_chunk_cache_max(reader->png, maxCachedChunks);
    png_set_chunk_malloc_max(reader->png, maxChunkBytes);
    png_read_info(reader->png, reader->info);
    header->width = png_get_image_width(reader->png, reader->info);
    header->height = png_get_image_height(reader->png, reader->info);
    header->bitDepth = png_get_bit_depth(reader->png, reader->info);
    header->colorType = png_get_color_type(reader->png, reader->info);
    return true;
}

bool applyConversions(Reader* reader, bool toEightBitRgb, int* channels, std::size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(reader->png)))
        return false;
    if (toEightBitRgb)
    {
        png_set_expand(reader->png);
        png_set_strip_16(reader->png);
        png_set_gray_to_rgb(reader->png);
    }
    png_set_interlace_handling(reader->png);
    png_read_update_info(reader->png, reader->info);
    *channels = png_get_channels(reader->png, reader->info);
    *rowBytes = png_get_rowbytes(reader->png, reader->info);
    return true;
}

bool readRows(Reader* reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader->png)))
        return false;
    png_read_image(reader->png, rows);
    // Through the end chunk: a file cut short after its pixel data is still refused.
    png_read_end(reader->png, nullptr);
    return true;
}

// --- end of the libpng boundary ----------------------------------------------------------

class ReadStructs
{
public:
    ReadStructs()
    {
        reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.messages, onError, onWarning);
        if (reader.png)
            reader.info = png_create_info_struct(reader.png);
    }
    ~ReadStructs() { png_destroy_read_struct(&reader.png, reader.info ? &reader.info : nullptr, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;

    bool ready() const { return reader.png && reader.info; }

    Reader reader;
};

bool plausibleSize(std::size_t rowBytes, std::uint32_t height, std::size_t fileSize)
{
    const std::uint64_t rowsWithFilters = (static_cast<std::uint64_t>(rowBytes) + 1) * height;
    return rowBytes > 0 && rowsWithFilters / maxInflateRatio <= fileSize;
}

// Every chunk's declared length fits the bytes that follow it, up to the end chunk: libpng
// would otherwise size buffers by what a chunk claims before reading it.
bool chunksFitFile(const std::uint8_t* data, std::size_t size, std::string& error)
{
    std::size_t at = signatureBytes;
    while (at < size)
    {
        if (size - at < chunkFrameBytes)
        {
            error = "corrupt PNG file: chunk cut short";
            return false;
        }
        const std::uint32_t length = png_get_uint_32(data + at);
        if (length > PNG_UINT_31_MAX || length > size - at - chunkFrameBytes)
        {
            error = "corrupt PNG file: a chunk declares " + std::to_string(length) +
                    " bytes, the file holds " + std::to_string(size - at - chunkFrameBytes);
            return false;
        }
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += chunkFrameBytes + length;
    }
    return true;
}

} // namespace

bool hasSignature(const std::uint8_t* data, std::size_t size)
{
    return data && size >= signatureBytes && png_sig_cmp(data, 0, signatureBytes) == 0;
}

Status decode(const std::uint8_t* data, std::size_t size, const DecodeOptions& options, Picture& picture,
              std::string& error)
{
    if (!hasSignature(data, size))
    {
        error = "not a PNG file";
        return Status::NOT_PNG;
    }
    if (!chunksFitFile(data, size, error))
        return Status::CORRUPT;
    ReadStructs structs;
    if (!structs.ready())
    {
        error = "cannot set up the PNG reader";
        return Status::SETUP_FAILED;
    }
    Reader& reader = structs.reader;
    reader.data = data;
    reader.size = size;
    reader.offset = signatureBytes;

    Header header;
    if (!readHeader(&reader, &header))
    {
        error = std::string("corrupt PNG file: ") + reader.messages.error;
        return Status::CORRUPT;
    }
    if (options.accept && !options.accept(header))
    {
        error = "unsupported PNG image format";
        return Status::UNSUPPORTED;
    }
    int channels = 0;
    std::size_t rowBytes = 0;
    if (!applyConversions(&reader, options.toEightBitRgb, &channels, &rowBytes))
    {
        error = std::string("corrupt PNG file: ") + reader.messages.error;
        return Status::CORRUPT;
    }
    if (!plausibleSize(rowBytes, header.height, size))
    {
        error = "PNG header sizes do not fit the file";
        return Status::CORRUPT;
    }

    if (options.admit)
        options.admit(header, rowBytes * header.height + sizeof(png_bytep) * header.height);
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    try
    {
        pixels.resize(rowBytes * header.height);
        rows.resize(header.height);
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory for the PNG picture";
        return Status::NO_MEMORY;
    }
    for (std::uint32_t i = 0; i < header.height; ++i)
        rows[i] = pixels.data() + rowBytes * (options.lastRowFirst ? header.height - 1 - i : i);
    if (!readRows(&reader, rows.data()))
    {
        error = std::string("corrupt PNG file: ") + reader.messages.error;
        return Status::CORRUPT;
    }
    picture.width = header.width;
    picture.height = header.height;
    picture.channels = channels;
    picture.rowBytes = rowBytes;
    picture.pixels = std::move(pixels);
    return Status::DECODED;
}

} // namespace QXE::png
