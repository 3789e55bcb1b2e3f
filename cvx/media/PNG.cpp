/*
 * Loads PNG files into images and saves images as PNG files. Loading reads the whole file through
 * readDataFile, decodes it in memory and accepts 8-bit grey, RGB and RGBA; with bounds.charge set,
 * the caller's charge takes on both the file and the pixels. Saving checks the image, opens a
 * confined write, has libpng send its output there through a callback, and commits only when
 * libpng reported no error. Failures in either direction reach the caller as exceptions.
 */
#include "cvx/media/PNG.h"

#include "cvx/media/DataFiles.h"
#include "engine/files/MemoryBudget.h"
#include "engine/files/PngDecoder.h"
#include "engine/files/PngMessages.h"
#include "zu/ConfinedOpen.h"
#include "zu/FileWrite.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <png.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cvx::PNG
{

namespace
{

// --- libpng boundary ---------------------------------------------------------------------
// libpng reports errors by longjmp. Each function below that calls into libpng sets its own
// jump target first and, like the callbacks, holds only trivially destructible locals, so a
// jump never skips a C++ destructor. Failures come back as false with libpng's message in
// the shared record and are turned into exceptions by the callers. Reading goes through the
// engine's decoder.

struct PngIo
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    zu::ConfinedWrite* out = nullptr;
    QXE::png::Messages messages;
};

struct PngHeader
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
};

// Passes libpng's encoded bytes on to the confined write. png_error does not return: it jumps to
// the setjmp point in writeAll.
void writeToFile(png_structp png, png_bytep data, png_size_t length)
{
    PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (!io->out->write(data, length))
        png_error(png, io->out->reason().c_str());
}

// The confined write flushes the whole file when it is committed.
void flushFile(png_structp) {}

bool writeAll(PngIo* io, const PngHeader* header, png_bytepp rows, png_textp texts, int textCount)
{
    // setjmp returns 0 at first; an error in a libpng call below returns here a second time with
    // another value.
    if (setjmp(png_jmpbuf(io->png)))
        return false;
    png_set_write_fn(io->png, io, writeToFile, flushFile);
    png_set_IHDR(io->png, io->info, header->width, header->height, header->bitDepth, header->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(io->png, io->info, texts, textCount);
    png_write_info(io->png, io->info);
    png_write_image(io->png, rows);
    png_write_end(io->png, io->info);
    return true;
}

// --- end of the libpng boundary ----------------------------------------------------------

class WriteStructs
{
public:
    WriteStructs()
    {
        io.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io.messages, QXE::png::onError,
                                         QXE::png::onWarning);
        if (!io.png)
            throw std::runtime_error("Invalid png struct");
        io.info = png_create_info_struct(io.png);
        if (!io.info)
        {
            // The destructor does not run when the constructor throws, so the first struct is
            // freed by hand.
            png_destroy_write_struct(&io.png, nullptr);
            throw std::runtime_error("Invalid png info struct");
        }
    }
    ~WriteStructs() { png_destroy_write_struct(&io.png, &io.info); }
    // libpng keeps the address of io.messages, so the object must stay where it was built.
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;

    PngIo io;
};

// The decoder keeps the file's layout, which the check below limits to these three.
int imageFormatOf(int channels)
{
    switch (channels)
    {
    case 1:
        return Image::GREY;
    case 3:
        return Image::RGB;
    default:
        return Image::RGBA;
    }
}

// Grey with alpha and palette pictures are turned down even at 8 bits. This keeps the channel
// count to 1, 3 or 4; a picture of two channels would otherwise land in the default of
// imageFormatOf and be taken for RGBA.
bool isEightBitPicture(const QXE::png::Header& header)
{
    return header.bitDepth == 8 &&
           (header.colorType == PNG_COLOR_TYPE_GRAY || header.colorType == PNG_COLOR_TYPE_RGB ||
            header.colorType == PNG_COLOR_TYPE_RGB_ALPHA);
}

// NONE and unknown formats have no PNG counterpart and throw, which stops save before it opens
// anything.
int colorTypeOf(int format)
{
    switch (format)
    {
    case Image::GREY:
        return PNG_COLOR_TYPE_GRAY;
    case Image::RGB:
        return PNG_COLOR_TYPE_RGB;
    case Image::RGBA:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    default:
        throw std::runtime_error("Improper image object");
    }
}

// Row pointers into the image, the last row first when flipping.
std::vector<png_bytep> rowPointers(Image& image, bool flip)
{
    const std::size_t stride = std::size_t(image.width) * Image::bytesPerPixel(image.format);
    std::vector<png_bytep> rows(image.height);
    // With three rows and flip set, rows[0] points at row 2, rows[1] at row 1 and rows[2] at row
    // 0.
    for (unsigned int i = 0; i < image.height; ++i)
        rows[i] = image.pixels.data() + stride * (flip ? image.height - 1 - i : i);
    return rows;
}

Image decodePicture(const std::string& bytes, const std::string& name, bool flip, const LoadBounds& bounds)
{
    QXE::png::DecodeOptions options;
    options.lastRowFirst = flip;
    options.accept = isEightBitPicture;
    // The hook is set only when there is something to check or charge. checkSize runs first, so a
    // size it throws on is never charged. bounds is captured by reference, which holds because
    // options does not outlive this call.
    if (bounds.charge || bounds.checkSize)
        options.admit = [&bounds](const QXE::png::Header& header, std::size_t pictureBytes)
        {
            if (bounds.checkSize)
                bounds.checkSize(header.width, header.height);
            if (bounds.charge)
                bounds.charge->add(pictureBytes, bounds.what + " pixels " + std::to_string(header.width) +
                                                     " x " + std::to_string(header.height));
        };
    QXE::png::Picture picture;
    std::string error;
    switch (QXE::png::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), options,
                             picture, error))
    {
    case QXE::png::Status::DECODED:
        break;
    case QXE::png::Status::NOT_PNG:
        throw std::runtime_error("Invalid png file");
    case QXE::png::Status::SETUP_FAILED:
        throw PNGStructException();
    case QXE::png::Status::UNSUPPORTED:
        throw std::runtime_error("Unsupported png image format");
    case QXE::png::Status::NO_MEMORY:
        throw std::runtime_error("Not enough memory for the png picture: " + name);
    default:
        throw std::runtime_error("Corrupt png file: " + error);
    }
    // NONE makes the constructor allocate no pixels; the decoded ones are moved in instead, and
    // format is then set to match them.
    Image image(picture.width, picture.height, Image::NONE);
    image.format = imageFormatOf(picture.channels);
    image.pixels = std::move(picture.pixels);
    return image;
}

} // namespace

Image load(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name, bool flip,
           const LoadBounds& bounds)
{
    QXE::HeldBytes file;
    try
    {
        // An empty bounds.what is replaced by the picture's name, so logo.png is read as "picture
        // logo.png file".
        file = readDataFile(run, folder, name,
                            (bounds.what.empty() ? "picture " + name : bounds.what) + " file");
    }
    catch (const std::bad_alloc&)
    {
        throw std::runtime_error("Not enough memory for the png file: " + name);
    }
    // Hands the charge for the file's bytes to the caller's charge, so that it does not end with
    // file when this function returns.
    if (bounds.charge)
        bounds.charge->absorb(std::move(file.charge));
    return decodePicture(file.bytes, name, flip, bounds);
}

// The image is taken by value, so the writable row pointers libpng asks for lead into this
// function's own copy.
void save(Image image, const std::string& path, bool flip)
{
    PngHeader header;
    header.colorType = colorTypeOf(image.format);
    header.width = image.width;
    header.height = image.height;
    header.bitDepth = 8;
    // libpng reads every row in full through the row pointers, so a shorter buffer would be read
    // past its end. A 26 x 5 RGBA image needs 520 bytes.
    if (image.pixels.size() != std::size_t(image.width) * image.height * Image::bytesPerPixel(image.format))
        throw std::runtime_error("Improper image object");

    // A frame that cannot be written is an error, not a silent loss. Written beside its name and
    // renamed into place: a link there is replaced, and a failed write leaves nothing.
    const std::size_t slash = path.rfind('/');
    // /out/t_0000.png splits into the folder /out/ and the name t_0000.png; a path without a slash
    // is a name in the current folder.
    const zu::DataFolder folder =
        zu::DataFolder::openFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    zu::ConfinedWrite output(folder, path.substr(slash == std::string::npos ? 0 : slash + 1),
                             zu::ConfinedWrite::REPLACE);
    if (!output)
        throw std::runtime_error("Cannot write png file: " + path + ": " + output.reason());

    WriteStructs structs;
    structs.io.out = &output;
    std::vector<png_bytep> rows = rowPointers(image, flip);
    char titleKey[] = "Title";
    char titleText[] = "Output Image";
    char softwareKey[] = "Software";
    char softwareText[] = "Orbelin";
    png_text texts[2] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = titleKey;
    texts[0].text = titleText;
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = softwareKey;
    texts[1].text = softwareText;

    // After a failed write commit is not called, so unfinished output does not take the final
    // name. The message gives the confined write's own reason first and falls back to libpng's.
    const bool written = writeAll(&structs.io, &header, rows.data(), texts, 2);
    if (!written || !output.commit())
        throw std::runtime_error("Cannot write png file: " + path + ": " +
                                 (output.reason().empty() ? structs.io.messages.error : output.reason()));
}

} // namespace cvx::PNG
