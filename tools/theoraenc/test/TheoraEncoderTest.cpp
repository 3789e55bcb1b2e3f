/*
 * Tests the encoder twice: called directly with its output kept in memory, and through the command
 * line tool, which writes files. Both draw the same test pattern, so the bytes of one can be held
 * to the bytes of the other.
 */
#include "tools/theoraenc/TheoraEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{

// Only the size is set; rate and quality keep their defaults, which the comparison with the tool's
// file relies on.
std::string encodePattern(int width, int height, int frames)
{
    theoraenc::Settings settings;
    settings.width = width;
    settings.height = height;
    std::ostringstream out;
    theoraenc::encode(out, settings, frames,
                      [&](int index, std::uint8_t* rgb) { theoraenc::patternFrame(width, height, index, rgb); });
    return out.str();
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder is shared by the tool tests and is not emptied between runs.
std::filesystem::path scratchFolder()
{
    const auto folder = std::filesystem::path(CORVANE_BINARY_DIR) / "test-scratch" / "theoraenc";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(TheoraEncoder, SameFramesGiveSameBytes)
{
    const std::string first = encodePattern(64, 48, 5);
    ASSERT_GT(first.size(), 100u);
    // An Ogg stream begins with the page mark "OggS".
    EXPECT_EQ(first.compare(0, 4, "OggS"), 0);
    EXPECT_EQ(first, encodePattern(64, 48, 5));
    EXPECT_NE(first, encodePattern(64, 48, 6));
}

TEST(TheoraEncoder, OddPictureSizesArePadded)
{
    // Theora codes blocks of 16 by 16 pixels, so 30x22 has to be padded to 32x32.
    EXPECT_GT(encodePattern(30, 22, 2).size(), 100u);
}

TEST(TheoraEncoder, RefusesBadSettings)
{
    std::ostringstream out;
    theoraenc::Settings settings; // no size
    EXPECT_THROW(theoraenc::encode(out, settings, 1, [](int, std::uint8_t*) {}), std::runtime_error);
    // The size is made valid first, so the quality is the only reason left to refuse: 64 is one
    // above Theora's highest, 63.
    settings.width = 16;
    settings.height = 16;
    settings.quality = 64;
    EXPECT_THROW(theoraenc::encode(out, settings, 1, [](int, std::uint8_t*) {}), std::runtime_error);
}

TEST(TheoraEncoderTool, WritesThePatternClipDeterministically)
{
    const auto folder = scratchFolder();
    const auto a = folder / "a.ogv";
    const auto b = folder / "b.ogv";
    for (const auto& path : {a, b})
    {
        const std::string command = std::string(CORVANE_THEORAENC) + " -o " + path.string() +
                                    " --fps 25 --pattern 64x48 --frames 5";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    EXPECT_EQ(readFile(a), readFile(b));
    // The tool was given 25 frames a second and the direct call nothing, so equality also needs
    // the default rate to be 25.
    EXPECT_EQ(readFile(a), encodePattern(64, 48, 5));
}

TEST(TheoraEncoderTool, FailsWithoutLeavingAFile)
{
    const auto out = scratchFolder() / "missing-frames.ogv";
    const std::string command =
        std::string(CORVANE_THEORAENC) + " -o " + out.string() + " /nonexistent/frame.png 2>/dev/null";
    // The tool opens its output before it loads the first picture, so the file exists for a moment
    // and its error handler has to remove it.
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}
