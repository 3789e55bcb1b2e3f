/*
 * Tests cvx::PNG with pictures it saved itself, files from libpng's simplified writer and files
 * put together byte by byte. Every test works in a scratch folder with a run that reads from it:
 * saving takes a full path there, loading a name relative to it. Refusals are mostly checked by
 * the exception's text, so that a file turned down for another reason does not pass. The last test
 * also follows what a load charges to the run's budget, step by step.
 */
#include "cvx/media/PNG.h"

#include "engine/files/RunContext.h"
#include "tests/support/PngBytes.h"
#include "zu/ConfinedOpen.h"
#include "zu/testing/Scratch.h"

#include <cstring>
#include <filesystem>
#include <png.h>
#include <stdexcept>
#include <utility>
#include <vector>

using zutest::messageOf;
namespace fs = std::filesystem;

namespace
{

// The folder is made first because the run is built on its path. The run sits behind a pointer
// since it can only be constructed in SetUp, once that path is known.
class PNGFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zutest::scratchFolder();
        pictures = std::make_unique<QXE::RunContext>(folder.string(), "", nullptr);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    // Loads without bounds, so no size check and no charge of the caller's are involved.
    cvx::Image load(const std::string& name, bool flip) const
    {
        return cvx::PNG::load(*pictures, pictures->readFolder(), name, flip);
    }

    fs::path folder;
    std::unique_ptr<QXE::RunContext> pictures;
};

using PNGRoundTrip = PNGFiles;
using PNGLoad = PNGFiles;
using PNGSave = PNGFiles;

// Since 7 is odd, the byte pattern runs through 256 different values before it repeats. The rows
// of the small samples therefore differ from each other, and a swapped or reversed row shows up in
// a comparison.
cvx::Image sampleImage(unsigned int width, unsigned int height, int format)
{
    cvx::Image image(width, height, format);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

// Rows in reverse order.
cvx::Image flipped(const cvx::Image& image)
{
    cvx::Image result(image.width, image.height, image.format);
    // Taken from the pixel count, so it holds for each format, but the image must have at least
    // one row.
    const std::size_t stride = image.pixels.size() / image.height;
    for (unsigned int row = 0; row < image.height; ++row)
        std::memcpy(&result.pixels[row * stride], &image.pixels[(image.height - 1 - row) * stride], stride);
    return result;
}

// (keyword, text) of every tEXt chunk, read straight from the chunk layout.
std::vector<std::pair<std::string, std::string>> textChunks(const std::string& bytes)
{
    std::vector<std::pair<std::string, std::string>> texts;
    // The first chunk follows the 8-byte signature. Each chunk has a 4-byte length, a 4-byte type,
    // the data and a 4-byte checksum, so 12 bytes is the smallest chunk and the step to the next
    // one is 12 plus the length.
    std::size_t at = 8;
    while (at + 12 <= bytes.size())
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // Chunk lengths are big-endian: the bytes 0 0 1 2 give 258.
        const std::size_t length =
            std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "tEXt")
        {
            const std::string data = bytes.substr(at + 8, length);
            // A zero byte separates the keyword from its text.
            const std::size_t zero = data.find('\0');
            texts.emplace_back(data.substr(0, zero), data.substr(zero + 1));
        }
        at += 12 + length;
    }
    return texts;
}

// Writes a picture in a layout cvx::PNG does not support, with libpng's simplified writer.
void writeWithLibpng(const std::string& path, png_uint_32 format, unsigned int width, unsigned int height)
{
    png_image image;
    // The simplified interface wants the structure zeroed and its version set before any other
    // use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // Four colours are enough, as every pixel below is index 2. Without a colour map the count
    // stays 0, its buffer is empty and a null pointer is passed instead.
    if (format & PNG_FORMAT_FLAG_COLORMAP)
        image.colormap_entries = 4;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image), 0x02);
    std::vector<png_byte> colormap(PNG_IMAGE_COLORMAP_SIZE(image), 0x80);
    // A failed ASSERT here leaves this helper, not the calling test, which then goes on to load a
    // file that may not exist.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()))
        << image.message;
}

using pngbytes::chunk;
using pngbytes::zeroes;
const auto pngHead = pngbytes::head;

} // namespace

TEST_F(PNGRoundTrip, EveryFormatWithAndWithoutFlip)
{
    const struct
    {
        int format;
        const char* name;
    } formats[] = {{cvx::Image::GREY, "grey"}, {cvx::Image::RGB, "rgb"}, {cvx::Image::RGBA, "rgba"}};
    for (const auto& f : formats)
        for (bool flip : {false, true})
        {
            SCOPED_TRACE(std::string(f.name) + (flip ? " flipped" : ""));
            // An odd width and height, with rows of 13, 39 and 52 bytes for the three formats,
            // would show a reader or writer that pads rows or mishandles the middle row.
            const cvx::Image original = sampleImage(13, 7, f.format);
            const std::string name = std::string(f.name) + (flip ? "_flip.png" : ".png");
            cvx::PNG::save(original, path(name), flip);

            // The same flip both ways cancels out, so the pixels come back in their first order.
            const cvx::Image same = load(name, flip);
            EXPECT_EQ(same.format, f.format);
            EXPECT_EQ(same.width, 13u);
            EXPECT_EQ(same.height, 7u);
            EXPECT_EQ(same.pixels, original.pixels);

            // With the flip on one side only, the rows must come back reversed; this catches a
            // flag that both save and load ignore, which the check above would miss.
            const cvx::Image other = load(name, !flip);
            EXPECT_EQ(other.pixels, flipped(original).pixels);
        }
}

TEST_F(PNGRoundTrip, FlipWritesTheLastRowFirst)
{
    cvx::PNG::save(sampleImage(4, 3, cvx::Image::RGB), path("a.png"), false);
    // Loading with flip reverses the rows in memory and saving with flip reverses them again, so
    // b.png must hold the order of a.png. The plain load below then reads that order directly.
    cvx::PNG::save(load("a.png", true), path("b.png"), true);
    EXPECT_EQ(load("b.png", false).pixels, sampleImage(4, 3, cvx::Image::RGB).pixels);
}

TEST_F(PNGSave, WritesTheTitleAndSoftwareTexts)
{
    cvx::PNG::save(sampleImage(2, 2, cvx::Image::RGBA), path("t.png"), false);
    // The vectors are compared whole, so the order of the chunks counts and a further tEXt chunk
    // would fail the test.
    const std::vector<std::pair<std::string, std::string>> expected = {{"Title", "Output Image"},
                                                                       {"Software", "Orbelin"}};
    EXPECT_EQ(textChunks(zutest::readBytes(folder / "t.png")), expected);
}

TEST_F(PNGSave, RefusesImproperImages)
{
    EXPECT_EQ(messageOf<std::runtime_error>(
                  [&] { cvx::PNG::save(cvx::Image(4, 4, cvx::Image::NONE), path("none.png"), false); }),
              "Improper image object");
    cvx::Image short_ = sampleImage(4, 4, cvx::Image::RGB);
    // A 4 x 4 RGB image needs 48 bytes; with 10 the writer would read past the end of the pixels.
    short_.pixels.resize(10);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { cvx::PNG::save(short_, path("short.png"), false); }),
              "Improper image object");
    // A refused image must not leave an empty file under its name.
    EXPECT_FALSE(fs::exists(folder / "none.png"));
    EXPECT_FALSE(fs::exists(folder / "short.png"));
}

TEST_F(PNGSave, UnwritableFileIsAnError)
{
    const std::string inMissingFolder = path("no/such/folder/frame.png");
    EXPECT_EQ(messageOf<std::runtime_error>(
                  [&] { cvx::PNG::save(sampleImage(2, 2, cvx::Image::RGB), inMissingFolder, false); }),
              "Cannot write png file: " + inMissingFolder + ": its folder does not exist or does not open");
    // The path is the folder itself, which exists but cannot be replaced by a picture.
    EXPECT_THROW(cvx::PNG::save(sampleImage(2, 2, cvx::Image::RGB), folder.string(), false),
                 std::runtime_error);
}

TEST_F(PNGSave, LibpngErrorsBecomeExceptionsAndLeaveNoFile)
{
    // libpng refuses a zero-width header.
    EXPECT_THROW(cvx::PNG::save(cvx::Image(0, 3, cvx::Image::GREY), path("empty.png"), false),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(folder / "empty.png"));
}

TEST_F(PNGLoad, MissingFileNamesThePath)
{
    EXPECT_EQ(messageOf<std::runtime_error>([&] { load("missing.png", false); }),
              "File not found: " + folder.string() + "/missing.png");
}

TEST_F(PNGLoad, RefusesWhatIsNoPng)
{
    // These five bytes start like a PNG signature but end before its eighth byte, while the text
    // file is long enough and simply has the wrong bytes.
    zutest::writeBytes(folder / "five.png", "\x89PNG\r");
    zutest::writeBytes(folder / "text.png", "This is a text file, not a picture.\n");
    for (const char* name : {"five.png", "text.png"})
        EXPECT_EQ(messageOf<std::runtime_error>([&] { load(name, false); }), "Invalid png file") << name;
}

TEST_F(PNGLoad, RefusesUnsupportedLayouts)
{
    // One file each for 16-bit channels, a palette, and grey with alpha. All three are valid PNG
    // files, so the refusal has to come from their layout.
    const struct
    {
        png_uint_32 format;
        const char* name;
    } layouts[] = {
        {PNG_FORMAT_LINEAR_RGB, "rgb16.png"},
        {PNG_FORMAT_RGB_COLORMAP, "palette.png"},
        {PNG_FORMAT_GA, "grey_alpha.png"},
    };
    for (const auto& layout : layouts)
    {
        writeWithLibpng(path(layout.name), layout.format, 5, 4);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { load(layout.name, false); }),
                  "Unsupported png image format")
            << layout.name;
    }
}

TEST_F(PNGLoad, TruncatedOrDamagedFilesRaise)
{
    // Noise compresses badly, so the image data spans most of the file.
    cvx::Image noise(64, 64, cvx::Image::RGBA);
    std::uint32_t state = 12345;
    for (auto& byte : noise.pixels)
    {
        // The arithmetic wraps at 32 bits, and the fixed seed gives the same noise on every run.
        // The top byte is used because the lowest byte of such a generator repeats every 256
        // steps, which would compress well.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    cvx::PNG::save(noise, path("whole.png"), false);
    const std::string whole = zutest::readBytes(folder / "whole.png");

    // A cut at 12 ends inside the header chunk, and one at 33 (8 of signature, 25 of header chunk)
    // right after it. The others fall later, the last one 100 bytes before the end.
    for (std::size_t length :
         {std::size_t(12), std::size_t(33), whole.size() / 3, whole.size() / 2, whole.size() - 100})
    {
        zutest::writeBytes(folder / "cut.png", whole.substr(0, length));
        EXPECT_THROW(load("cut.png", false), std::runtime_error) << length;
    }

    std::string damaged = whole;
    damaged[whole.size() / 2] ^= 0x5A; // breaks the image data's checksum
    zutest::writeBytes(folder / "damaged.png", damaged);
    EXPECT_THROW(load("damaged.png", false), std::runtime_error);
}

// Files made to exhaust the reader: each fails at once as a runtime error, before libpng sizes a
// buffer by what the file claims.
TEST_F(PNGLoad, HostileHeadersAndChunkLengthsAreRefused)
{
    // A text chunk that declares 2^31 - 1 bytes, in a file of 48.
    const std::string textBomb = pngHead(1, 1) + std::string("\x7f\xff\xff\xfftEXtTitle\0x", 15);
    // That is 33 bytes of signature and header chunk, 4 of length, 4 of type and 7 of text. The
    // literal's length is given explicitly because it contains a zero byte.
    ASSERT_EQ(textBomb.size(), 48u);
    const std::string rows = zeroes(4 * 1024);
    // The message is a part of the expected text. At 4 bytes a pixel, 32768 x 65582 needs
    // 8595963904 bytes, which would wrap to just 6029312 in 32 bits; 16385 is one pixel past the
    // widest picture that loads.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } files[] = {
        {"text-bomb.png", textBomb, "declares 2147483647 bytes"},
        {"long-idat.png", pngHead(4, 4) + chunk("IDAT", rows).substr(0, 20), "declares"},
        {"tall.png", pngHead(32768, 65582) + chunk("IDAT", rows) + chunk("IEND", ""), "Corrupt png file"},
        {"million.png", pngHead(1000000, 1000000) + chunk("IDAT", rows) + chunk("IEND", ""),
         "Corrupt png file"},
        {"wide.png", pngHead(16385, 1) + chunk("IDAT", rows) + chunk("IEND", ""), "Corrupt png file"},
    };
    for (const auto& file : files)
    {
        zutest::writeBytes(folder / file.name, file.bytes);
        const std::string message = messageOf<std::runtime_error>([&] { load(file.name, false); });
        EXPECT_NE(message.find(file.message), std::string::npos) << file.name << ": " << message;
    }
    // The largest size allowed still loads.
    zutest::writeBytes(folder / "limit.png",
                       pngHead(16384, 1) + chunk("IDAT", zeroes(16384 * 4 + 1)) + chunk("IEND", ""));
    // Its single row is one filter byte and 16384 pixels of 4 bytes, hence the 65537 bytes of data
    // above.
    EXPECT_EQ(load("limit.png", false).width, 16384u);
}

// Loaded within bounds, a picture's file is charged before it is read, and its pixels, after the
// size check, before any row is decoded. The huge picture is refused by the run's budget naming the
// bytes its rows would take (its data is no deflate stream: a row decoded would have failed it as
// corrupt), and only its file was ever charged.
TEST_F(PNGLoad, APictureIsWeighedBeforeAnyRowIsDecoded)
{
    const std::string huge = pngbytes::hugePicture();
    zutest::writeBytes(folder / "huge.png", huge);
    cvx::PNG::save(sampleImage(4, 3, cvx::Image::RGBA), path("small.png"), false);
    // A run of its own starts with an unused budget, so the totals below count this test's loads
    // alone. The charge is declared after the run and so is destroyed before the budget it points
    // to.
    QXE::RunContext run(folder.string(), "", nullptr);
    QXE::MemoryCharge charge(&run.budget());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> checked;
    cvx::PNG::LoadBounds bounds;
    bounds.charge = &charge;
    bounds.what = "picture huge.png";
    bounds.checkSize = [&](std::uint32_t width, std::uint32_t height)
    { checked.emplace_back(width, height); };
    // Returns the text of the budget's refusal, or an empty string when the load goes through,
    // which then fails the comparison.
    const auto refusal = [&]
    {
        try
        {
            cvx::PNG::load(run, run.readFolder(), "huge.png", false, bounds);
        }
        catch (const QXE::RunStop& stop)
        {
            return stop.text;
        }
        return std::string();
    };
    EXPECT_EQ(refusal(), "script stopped: picture huge.png pixels 16384 x 16384 needs " +
                             std::to_string(pngbytes::hugePictureBytes) + " bytes, past the " +
                             std::to_string(run.budget().limit) +
                             " bytes one run may keep for its scene in host and device memory together");
    // One entry shows that the size check ran exactly once, and ran although the budget refused
    // the pixels afterwards.
    EXPECT_EQ(checked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{16384, 16384}}));
    EXPECT_EQ(charge.bytes(), huge.size()) << "only the file was charged";
    EXPECT_EQ(run.budget().used(), huge.size());

    // The size check comes first: refused there, no pixels are charged.
    charge.releaseAll();
    bounds.checkSize = [](std::uint32_t, std::uint32_t)
    { throw std::runtime_error("picture huge.png size 16384 x 16384 is not one the device holds"); };
    EXPECT_EQ(messageOf<std::runtime_error>(
                  [&] { cvx::PNG::load(run, run.readFolder(), "huge.png", false, bounds); }),
              "picture huge.png size 16384 x 16384 is not one the device holds");
    // The file's charge outlives the failed load, because it belongs to the caller's MemoryCharge.
    // It has to be released before the next load is measured.
    EXPECT_EQ(charge.bytes(), huge.size());

    // Within the bounds a picture holds its file and its pixels.
    charge.releaseAll();
    // An empty function means that no size check is made.
    bounds.checkSize = nullptr;
    const cvx::Image small = cvx::PNG::load(run, run.readFolder(), "small.png", false, bounds);
    EXPECT_EQ(small.pixels, sampleImage(4, 3, cvx::Image::RGBA).pixels);
    // On top of the file come 48 bytes of pixels and one pointer for each of the 3 rows, together
    // 72 bytes where a pointer takes 8.
    EXPECT_EQ(charge.bytes(), fs::file_size(folder / "small.png") + 4 * 3 * 4 + 3 * sizeof(void*));
    charge.releaseAll();
    // The image is still alive here: the budget follows the charge, not the lifetime of the
    // picture.
    EXPECT_EQ(run.budget().used(), 0u);
}
