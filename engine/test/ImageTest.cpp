/*
 * Tests how Image finds, reads and refuses picture files. Each fixture test writes generated files
 * into a data folder, asks Image to load a name and compares the resulting fields and bytes, while
 * the recording OS object holds the messages that failed loads must leave behind. Byte patterns
 * start at different values per level or row, so a wrong offset shows up as wrong content. Many
 * tests rewrite one file name in a loop, so the order of writing, removing and loading matters,
 * and messages are cleared where an earlier case could satisfy the check.
 */
#include "engine/files/Image.h"

#include "engine/test/EngineTesting.h"
#include "engine/test/ImageFixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using QXE::Image;
using namespace imagefixtures;
namespace fs = std::filesystem;

namespace
{

// The exact size of a .raw picture: 1024 x 512 pixels of 12 bytes, or 6291456 bytes.
constexpr std::size_t rawBytes = 1024 * 512 * 12;

// Gives every test its own folder of files plus the recorder that the message checks read.
class EngineImage : public enginetest::DataFolder
{
protected:
    // A first ASTC level and its nine further levels beside it.
    void writeAstcChain(const std::string& stem, std::uint32_t size, int block)
    {
        // Block counts round up, at 16 bytes per block: size 16 with block 4 gives 4 x 4 blocks,
        // 256 bytes.
        const std::size_t bytes = 16 * ((size + block - 1) / block) * ((size + block - 1) / block);
        write(stem + ".astc", astcHeader(block, block, 1, size, size, 1) + pattern(bytes));
        for (int i = 1; i <= 9; ++i)
        {
            // Sizes halve but stop at 1, so a small first level still gets nine files: from 16 the
            // sizes are 8, 4, 2, 1 and then 1 again.
            const std::uint32_t s = std::max<std::uint32_t>(1, size >> i);
            const std::size_t b = 16 * ((s + block - 1) / block) * ((s + block - 1) / block);
            // Each level's bytes start at its own number, which lets a test tell the levels apart
            // once they are joined.
            write(stem + "_mip_" + std::to_string(i) + ".astc",
                  astcHeader(block, block, 1, s, s, 1) + pattern(b, i));
        }
    }
    void remove(const std::string& name) { fs::remove(folder / name); }

    enginetest::RecordingOS os;
};

std::string ihdrlessPalette()
{
    std::string palette;
    // All 256 entries are filled, so any 8-bit index in the pixel rows has a colour. The chunk is
    // passed to png as an extra because a palette must precede the pixel data.
    for (int i = 0; i < 256; ++i)
        palette += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
    return chunk("PLTE", palette);
}

} // namespace

TEST(EngineImagePaths, ExtensionIsReplacedOrAppended)
{
    // The two functions cut at different dots of the file name: "a.b.c" loses only ".c" for the
    // .pvr path but everything from the first dot for the ASTC level. A dot in a folder name, as
    // in "scene.v2/rock", does not count.
    const struct
    {
        const char* path;
        const char* pvr;
        const char* astcLevel2;
    } cases[] = {
        {"tex/wall.png", "tex/wall.pvr", "tex/wall_mip_2.astc"},
        {"rock", "rock.pvr", "rock_mip_2.astc"},
        {"scene.v2/rock", "scene.v2/rock.pvr", "scene.v2/rock_mip_2.astc"},
        {"a.b.c", "a.b.pvr", "a_mip_2.astc"},
        {"dir/.hidden", "dir/.pvr", "dir/_mip_2.astc"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Image::withExtension(c.path, ".pvr"), c.pvr);
        EXPECT_EQ(Image::astcLevelPath(c.path, 2), c.astcLevel2);
    }
}

TEST_F(EngineImage, CandidatesInOrderWhateverIsAsked)
{
    write("t/wall.pvr", pvrLegacy(2, 2, 5, 16, 32, 0, pattern(16)));
    writeAstcChain("t/wall", 16, 4);
    write("t/wall.png", png(3, 1, RGB));
    write("t/wall.raw", pattern(rawBytes));
    // Each step deletes the file that won the step before, so the next candidate must be found:
    // .pvr, then .astc, then .png, then .raw. The steps depend on each other and cannot be
    // reordered.
    const struct
    {
        const char* removeFirst;
        int format;
    } steps[] = {{"", Image::RGBA8888},
                 {"t/wall.pvr", Image::ASTC},
                 {"t/wall.astc", Image::RGB888},
                 {"t/wall.png", Image::RAW}};
    for (const auto& step : steps)
    {
        if (*step.removeFirst)
            remove(step.removeFirst);
        // The asked extension has no influence: even .jpg, which was never written, leads to the
        // same file.
        for (const char* asked : {"t/wall.png", "t/wall.jpg", "t/wall"})
        {
            Image image;
            ASSERT_TRUE(image.load(files, asked)) << asked << " after removing " << step.removeFirst;
            EXPECT_EQ(image.format, step.format) << asked;
            EXPECT_EQ(image.kind, Image::SINGLE);
            EXPECT_EQ(image.layerCount, 1u);
            // The image keeps the name it was asked for, not the path of the file that was
            // actually read.
            EXPECT_EQ(image.name, asked);
        }
    }
    EXPECT_FALSE(Image::isAvailable(files, "t/wall.png")); // .raw does not count
    remove("t/wall.raw");
    Image image;
    EXPECT_FALSE(image.load(files, "t/wall.png"));
    EXPECT_EQ(image.data, nullptr);
    EXPECT_FALSE(image.load(files, ""));
    EXPECT_FALSE(Image::isAvailable(files, ""));
}

TEST_F(EngineImage, LegacyPvrPixelTypes)
{
    // The expected pitch is 16 x bitsPerPixel / 8, except for types 32 and 36, where it is four
    // times that: type 32 gives 16 x 4 / 8 x 4 = 32. Type 99 has no format and ends as 0, yet its
    // pitch still follows from the bits: 16 x 3 / 8 = 6.
    const struct
    {
        std::uint32_t pixelType;
        bool alpha;
        int format;
        std::uint32_t bitsPerPixel;
        std::uint64_t rowPitch; // of a 16-wide picture
        std::uint32_t block;
    } cases[] = {
        {2, false, 8, 16, 32, 1},  {19, false, 8, 16, 32, 1},  {4, false, 5, 24, 48, 1},
        {21, false, 5, 24, 48, 1}, {5, false, 7, 32, 64, 1},   {18, false, 7, 32, 64, 1},
        {8, false, 30, 16, 32, 1}, {23, false, 30, 16, 32, 1}, {13, false, 22, 4, 8, 8},
        {25, false, 22, 4, 8, 8},  {16, false, 10, 16, 32, 1}, {17, false, 9, 16, 32, 1},
        {54, false, 12, 4, 8, 4},  {22, false, 28, 8, 16, 1},  {24, false, 21, 2, 4, 16},
        {32, true, 16, 4, 32, 4},  {32, false, 15, 4, 32, 4},  {33, false, 17, 8, 16, 0},
        {34, false, 18, 8, 16, 4}, {35, false, 19, 8, 16, 0},  {36, false, 20, 8, 64, 4},
        {99, false, 0, 3, 6, 1},
    };
    for (const auto& c : cases)
    {
        // The low byte carries the pixel type, 0x100 says that the mipmap count is valid, and
        // 0x8000 marks alpha, which turns type 32 from format 15 into 16.
        const std::uint32_t flags = c.pixelType | 0x100 | (c.alpha ? 0x8000 : 0);
        write("p.pvr", pvrLegacy(16, 4, flags, 40, c.bitsPerPixel, 3, pattern(40)));
        Image image;
        ASSERT_TRUE(image.load(files, "p.png")) << c.pixelType;
        EXPECT_EQ(image.format, c.format) << c.pixelType;
        EXPECT_EQ(image.rowPitch, c.rowPitch) << c.pixelType;
        EXPECT_EQ(image.layerSize, 4 * c.rowPitch);
        EXPECT_EQ(image.blockWidth, c.block) << c.pixelType;
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 4u);
        EXPECT_EQ(image.mipCount, 3u);
        // The 40 bytes come from the header's data size. They match neither the picture's
        // dimensions nor its pitch in most cases, and the load must accept that.
        ASSERT_EQ(image.dataSize, 40u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data.get()), 40), pattern(40));
    }
    // Without the mipmap flag the count in the header is not taken.
    write("p.pvr", pvrLegacy(16, 4, 5, 8, 32, 3, pattern(8)));
    Image image;
    ASSERT_TRUE(image.load(files, "p.pvr"));
    EXPECT_EQ(image.mipCount, 0u);
}

TEST_F(EngineImage, Pvr3PixelFormats)
{
    // Pitches count a whole row of 4 x 4 blocks: 8 pixels are 2 blocks, so 16 bytes at 8 bytes per
    // block and 32 at 16. Formats that are not recognised get a pitch of 0 but still load.
    const struct
    {
        std::uint64_t pixelFormat;
        int format;
        std::uint64_t rowPitch; // of an 8-wide picture
    } cases[] = {
        {6, Image::ETC1, 16},
        {7, Image::DXT1, 16},
        {22, Image::ETC2_RGB, 16},
        {23, Image::ETC2_RGBA, 32},
        {0x0808080861726762ull, Image::UNKNOWN, 0}, // packed channels: format 0, data still read
        {3, Image::UNKNOWN, 0},
    };
    for (const auto& c : cases)
    {
        write("v3.pvr", pvr3(c.pixelFormat, 8, 8, 4, "META", pattern(24, 5), 4));
        Image image;
        ASSERT_TRUE(image.load(files, "v3.pvr")) << c.pixelFormat;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.rowPitch, c.rowPitch);
        EXPECT_EQ(image.layerSize, 8 * c.rowPitch);
        // The header counts all levels including the first, while mipCount holds only the further
        // ones: 4 becomes 3.
        EXPECT_EQ(image.mipCount, 3u);
        ASSERT_EQ(image.dataSize, 24u); // the metadata is skipped
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data.get()), 24), pattern(24, 5));
    }
}

TEST_F(EngineImage, AstcNeedsItsNineLevels)
{
    writeAstcChain("a/stone", 512, 8);
    Image image;
    ASSERT_TRUE(image.load(files, "a/stone.png"));
    EXPECT_EQ(image.format, Image::ASTC);
    EXPECT_EQ(image.width, 512u);
    EXPECT_EQ(image.mipCount, 9u);
    EXPECT_EQ(image.rowPitch, 0u);
    // The further levels have 1024, 256, 64, 16, 4, 1, 1, 1 and 1 blocks, 21888 bytes, which makes
    // 87424 in total.
    std::uint64_t expected = 65536; // 64 x 64 blocks of 16 bytes
    for (int i = 1; i <= 9; ++i)
        expected += 16 * std::uint64_t(((512 >> i) + 7) / 8) * (((512 >> i) + 7) / 8);
    EXPECT_EQ(image.dataSize, expected);
    // Level 1 has 32 x 32 blocks and a pattern starting at 1, so this proves that it follows
    // directly after the first level.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data.get()) + 65536, 16 * 32 * 32),
              pattern(16 * 32 * 32, 1));

    remove("a/stone_mip_9.astc");
    EXPECT_FALSE(image.load(files, "a/stone.png"));
    // The same object held a picture before this call. A failed load must drop the old data rather
    // than leave it in place.
    EXPECT_EQ(image.data, nullptr);
    EXPECT_TRUE(os.noted("Missing ASTC mipmaps!!!"));

    // A further level larger than the first is refused.
    write("a/stone_mip_9.astc", astcHeader(8, 8, 1, 1024, 1024, 1) + pattern(16 * 128 * 128));
    EXPECT_FALSE(image.load(files, "a/stone.astc"));
}

TEST_F(EngineImage, AstcBlockSizesAreChecked)
{
    // Width and height are accepted from 3 to 12 in these cases. Depth may be 1 or at least 3, so
    // 2 is refused although 1 and 3 pass.
    const struct
    {
        int w, h, d;
        bool valid;
    } cases[] = {{4, 4, 1, true},   {12, 12, 12, true}, {3, 5, 3, true},  {2, 4, 1, false},
                 {4, 13, 1, false}, {4, 4, 2, false},   {4, 4, 0, false}, {0, 0, 0, false}};
    for (const auto& c : cases)
    {
        // The divisor is raised to at least 1 because the last case has block size 0. For 3 x 5
        // blocks an 8 x 8 picture needs 3 x 2 blocks, 96 bytes.
        const std::size_t bytes = 16 * ((8 + std::max(c.w, 1) - 1) / std::max(c.w, 1)) *
                                  ((8 + std::max(c.h, 1) - 1) / std::max(c.h, 1));
        write("b.astc", astcHeader(c.w, c.h, c.d, 8, 8, 1) + pattern(bytes));
        for (int i = 1; i <= 9; ++i)
            write("b_mip_" + std::to_string(i) + ".astc", astcHeader(4, 4, 1, 1, 1, 1) + pattern(16));
        // Without this, a message from an earlier case could satisfy the check below.
        os.notes.clear();
        Image image;
        EXPECT_EQ(image.load(files, "b.astc"), c.valid) << c.w << " " << c.h << " " << c.d;
        if (!c.valid)
        {
            EXPECT_TRUE(os.noted("File b.astc not recognized " + std::to_string(c.w) + " " +
                                 std::to_string(c.h) + " " + std::to_string(c.d)))
                << (os.notes.empty() ? "" : os.notes[0]);
        }
    }
}

TEST_F(EngineImage, RawIsAFixedLayout)
{
    // Seven surplus bytes show that a longer file is accepted and that only the fixed size is
    // kept.
    write("r.raw", pattern(rawBytes + 7));
    Image image;
    ASSERT_TRUE(image.load(files, "r.png"));
    EXPECT_EQ(image.format, Image::RAW);
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 512u);
    EXPECT_EQ(image.rowPitch, 12288u);
    EXPECT_EQ(image.layerSize, rawBytes);
    EXPECT_EQ(image.dataSize, rawBytes);
    EXPECT_EQ(image.data[rawBytes - 1], static_cast<std::uint8_t>((rawBytes - 1) & 0xFF));

    // A file even one byte short is refused, and the picture loaded above must be gone after the
    // first failure.
    for (std::size_t size : {std::size_t(0), std::size_t(1), rawBytes / 2, rawBytes - 1})
    {
        write("r.raw", pattern(size));
        EXPECT_FALSE(image.load(files, "r.raw")) << size;
        EXPECT_EQ(image.data, nullptr);
    }
}

TEST_F(EngineImage, PngLayoutsBecomeEightBitRgb)
{
    std::string transparency;
    // One alpha value per palette entry. Its presence is what moves the expected result from three
    // channels to four.
    for (int i = 0; i < 256; ++i)
        transparency += static_cast<char>(i);
    // Grey and palette pictures widen to three channels and 16-bit samples shrink to 8, so the
    // pitch is 5 x 3 = 15, or 5 x 4 = 20 with alpha.
    const struct
    {
        const char* what;
        std::string file;
        int format;
        std::uint64_t rowPitch; // of a 5-wide picture
    } cases[] = {
        {"grey", png(5, 3, GREY), Image::RGB888, 15},
        {"grey 1-bit", png(5, 3, GREY, 1), Image::RGB888, 15},
        {"grey alpha", png(5, 3, GREY_ALPHA), Image::RGBA8888, 20},
        {"rgb", png(5, 3, RGB), Image::RGB888, 15},
        {"rgb 16-bit", png(5, 3, RGB, 16), Image::RGB888, 15},
        {"rgba", png(5, 3, RGBA), Image::RGBA8888, 20},
        {"palette", png(5, 3, PALETTE, 8, ihdrlessPalette()), Image::RGB888, 15},
        {"palette with transparency", png(5, 3, PALETTE, 8, ihdrlessPalette() + chunk("tRNS", transparency)),
         Image::RGBA8888, 20},
    };
    for (const auto& c : cases)
    {
        write("pic.png", c.file);
        Image image;
        ASSERT_TRUE(image.load(files, "pic.png")) << c.what;
        EXPECT_EQ(image.format, c.format) << c.what;
        EXPECT_EQ(image.rowPitch, c.rowPitch) << c.what;
        EXPECT_EQ(image.dataSize, 3 * c.rowPitch) << c.what;
        EXPECT_EQ(image.layerSize, image.dataSize);
        EXPECT_EQ(image.width, 5u);
        EXPECT_EQ(image.height, 3u);
    }
    // Rows top first: the last row's first byte counts from 2 x 16.
    write("pic.png", png(5, 3, RGB));
    Image image;
    ASSERT_TRUE(image.load(files, "pic.png"));
    EXPECT_EQ(image.data[0], 0);
    // A row takes 15 bytes here, so index 30 is the start of row 2.
    EXPECT_EQ(image.data[2 * 15], 32);
}

TEST_F(EngineImage, PngThatCannotBeDecodedIsAFailedRead)
{
    std::string bad = png(4, 4, RGB);
    // Counted from the end, the IEND chunk takes 12 bytes, the checksum of IDAT 4 and the Adler
    // sum 4, so this index is the last data field of the IDAT chunk.
    bad[bad.size() - 20] ^= 0x55; // inside the pixel data: its checksum no longer holds
    // The header is well formed but promises 4 x 10^12 bytes of pixels, while the stream holds a
    // single byte.
    std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + pngHeaderChunk(1000000, 1000000, 8, RGBA) +
                       chunk("IDAT", storedZlib("x")) + chunk("IEND", "");
    std::string wrongDepth = png(4, 4, RGB);
    // The depth byte follows 8 bytes of signature, 4 of length, 4 of type and 4 each of width and
    // height, hence index 24.
    wrongDepth[24] = 3; // 3-bit RGB does not exist
    for (const std::string& file : {bad, huge, wrongDepth, std::string("\x89PNG\r\n\x1a\n", 8)})
    {
        write("bad.png", file);
        os.notes.clear();
        Image image;
        EXPECT_FALSE(image.load(files, "bad.png"));
        EXPECT_EQ(image.data, nullptr);
        EXPECT_TRUE(os.noted("bad.png"));
    }
}

// Every prefix of each fixture fails without reading past its end; an address sanitizer build
// turns any over-read into a failure.
TEST_F(EngineImage, EveryTruncationIsRefused)
{
    std::string astcLevels;
    const struct
    {
        const char* name;
        std::string file;
    } fixtures[] = {
        {"cut.pvr", pvrLegacy(8, 8, 5 | 0x100, 64, 8, 1, pattern(64))},
        {"cut.png", png(6, 5, RGBA)},
        {"cut.astc", astcHeader(4, 4, 1, 8, 8, 1) + pattern(64)},
    };
    // The further levels stay complete throughout, so only the cut in cut.astc can make that load
    // fail.
    for (int i = 1; i <= 9; ++i)
        write("cut_mip_" + std::to_string(i) + ".astc", astcHeader(4, 4, 1, 4, 4, 1) + pattern(16));
    for (const auto& f : fixtures)
    {
        for (std::size_t length = 0; length < f.file.size(); ++length)
        {
            write(f.name, f.file.substr(0, length));
            Image image;
            ASSERT_FALSE(image.load(files, f.name)) << f.name << " cut to " << length;
            ASSERT_EQ(image.data, nullptr);
        }
        // The uncut file must load, which shows that the failures above came from the cutting and
        // not from a bad fixture.
        write(f.name, f.file);
        Image image;
        EXPECT_TRUE(image.load(files, f.name)) << f.name;
        // All fixtures share the stem "cut". A complete cut.pvr left behind would be chosen first
        // and make every shortened PNG appear to load.
        fs::remove(folder / f.name);
    }

    // Version 3 has no size of its own: a cut inside header or metadata fails, a cut in the pixel
    // data reads what is there.
    const std::string v3 = pvr3(6, 4, 4, 1, "METADATA", pattern(32), 8);
    for (std::size_t length = 0; length < v3.size(); ++length)
    {
        write("v3.pvr", v3.substr(0, length));
        Image image;
        const bool read = image.load(files, "v3.pvr");
        // The limit is 52 bytes of header plus 8 of metadata. At exactly 60 the load succeeds with
        // no pixel data at all.
        ASSERT_EQ(read, length >= 60) << length;
        if (read)
        {
            EXPECT_EQ(image.dataSize, length - 60);
        }
    }
}

TEST_F(EngineImage, CorruptHeaderSizesAreRefused)
{
    // Each case makes one header field disagree with the file. The metadata size 0xFFFFFFF0
    // matters because adding the 52 header bytes in 32 bits would wrap to 36 and look like a valid
    // offset. In the next case 8 bytes follow the header but 9 are claimed.
    const struct
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"legacy data size past the end", pvrLegacy(8, 8, 5, 0xFFFFFFFF, 32, 0, pattern(64))},
        {"legacy data size one too many", pvrLegacy(8, 8, 5, 65, 32, 0, pattern(64))},
        {"metadata past the end", pvr3(6, 8, 8, 1, "", pattern(64), 0xFFFFFFF0)},
        {"metadata one too many", pvr3(6, 8, 8, 1, "ABCD", pattern(4), 9)},
        {"no levels", pvr3(6, 8, 8, 0, "", pattern(64), 0)},
    };
    for (const auto& c : cases)
    {
        write("corrupt.pvr", c.file);
        os.notes.clear();
        Image image;
        EXPECT_FALSE(image.load(files, "corrupt.pvr")) << c.what;
        EXPECT_EQ(image.data, nullptr);
        EXPECT_TRUE(os.noted("corrupt.pvr")) << c.what;
    }
    // Sizes that would overflow 64 bits when multiplied out.
    write("huge.astc", astcHeader(3, 3, 3, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF) + pattern(64));
    // With blocks of 3 each side has 5592405 blocks. Their product is about 1.7 x 10^20, beyond 64
    // bits even before the 16 bytes per block.
    Image image;
    EXPECT_FALSE(image.load(files, "huge.astc"));
    EXPECT_TRUE(os.noted("Failed to read file huge.astc"));
}

TEST_F(EngineImage, SequenceEndsAtTheFirstMissingNumber)
{
    for (int i = 1; i <= 3; ++i)
        write("sky_000" + std::to_string(i) + ".png", png(4, 2, RGB));
    write("sky_0005.png", png(4, 2, RGB));
    Image image;
    // Number 4 is absent, so number 5 is not reached although its file exists.
    EXPECT_EQ(image.loadLayerSequence(files, "sky"), 3u);
    EXPECT_EQ(image.kind, Image::SEQUENCE);
    EXPECT_EQ(image.layerCount, 3u);
    EXPECT_EQ(image.layerSize, 24u);
    ASSERT_EQ(image.dataSize, 72u);
    EXPECT_EQ(image.data[24], 0); // each layer starts with its own first row
    // A layer is 2 rows of 12 bytes. Offset 36 is therefore row 1 of the second layer, whose
    // pattern starts at 16.
    EXPECT_EQ(image.data[24 + 12], 16);

    Image array;
    // The same files load the same way here, and only the recorded kind differs.
    EXPECT_EQ(array.loadArray(files, "sky"), 3u);
    EXPECT_EQ(array.kind, Image::ARRAY);

    Image none;
    EXPECT_EQ(none.loadLayerSequence(files, "cloud"), 0u);
    EXPECT_EQ(none.loadLayerSequence(files, ""), 0u);
    EXPECT_EQ(none.data, nullptr);
}

TEST_F(EngineImage, SequenceStopsWhenTheTestStops)
{
    for (int i = 1; i <= 3; ++i)
        write("sky_000" + std::to_string(i) + ".png", png(4, 2, RGB));
    // All three files exist, so a count of 0 can only come from this flag being checked before the
    // first layer is taken.
    os.running = false;
    Image image;
    EXPECT_EQ(image.loadLayerSequence(files, "sky"), 0u);
    EXPECT_EQ(image.loadLayers(files, "sky", "%s_%04d.png", 1, 3), 0u);
}

TEST_F(EngineImage, LayerOfAnotherLayoutEndsTheSequence)
{
    write("mix_0001.png", png(4, 2, RGB));
    write("mix_0002.png", png(4, 2, RGB));
    write("mix_0003.png", png(8, 2, RGB));
    write("mix_0004.png", png(4, 2, RGB));
    Image image;
    // The third picture is 8 pixels wide instead of 4 and ends the loading. The fourth would fit
    // again but is not picked up.
    EXPECT_EQ(image.loadLayerSequence(files, "mix"), 2u);
    EXPECT_TRUE(
        os.noted("ERROR: faces of a cube map contain images of different size or format( 5 vs. 5): mix"));
    // The stride grew to the larger layer; every layer still sits whole at its own offset.
    EXPECT_EQ(image.layerSize, 48u);
    // The rejected layer needs 8 x 3 x 2 = 48 bytes. Two layers remain at that spacing, although
    // each fills only its first 24 bytes.
    EXPECT_EQ(image.dataSize, 96u);
    EXPECT_EQ(image.data[48 + 12], 16);
}

TEST_F(EngineImage, CubeMapNeedsSixFacesOfOneSize)
{
    // The six faces are numbered in hexadecimal, so the file names run from env_8515.png to
    // env_851a.png.
    for (int face = 0x8515; face <= 0x851a; ++face)
        write("env_" + hex(face) + ".png", png(4, 4, RGBA));
    Image cube;
    ASSERT_TRUE(cube.loadCubeMap(files, "env"));
    EXPECT_EQ(cube.kind, Image::CUBE_MAP);
    EXPECT_EQ(cube.layerCount, 6u);
    EXPECT_EQ(cube.dataSize, 6u * 64u);

    // Replaces the third face by a smaller one. Unlike a sequence, which keeps the layers before
    // the mismatch, a cube map is refused as a whole and leaves no data.
    write("env_8517.png", png(2, 2, RGBA));
    Image mixed;
    EXPECT_FALSE(mixed.loadCubeMap(files, "env"));
    EXPECT_EQ(mixed.data, nullptr);
    EXPECT_EQ(mixed.dataSize, 0u);

    fs::remove(folder / "env_8517.png");
    Image missing;
    EXPECT_FALSE(missing.loadCubeMap(files, "env"));
    EXPECT_TRUE(os.noted("ERROR: file not found=env_8517.bmp"));
    EXPECT_EQ(missing.data, nullptr);
}
