// The command line of corvane_theoraenc, run as a program.
#include "tests/support/TheoraEncoder.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Its exit status; -1 when it did not exit.
int runTool(const std::string& arguments)
{
    return zutest::runCommand(std::string(CORVANE_THEORAENC) + " " + arguments).exitCode;
}

} // namespace

TEST(TheoraEncoderTool, WritesThePatternClipDeterministically)
{
    const auto folder = zutest::scratchFolder();
    for (const char* name : {"a.ogv", "b.ogv"})
        ASSERT_EQ(runTool("-o " + (folder / name).string() + " --fps 25 --pattern 64x48 --frames 5"), 0);
    const std::string clip = zutest::readBytes(folder / "a.ogv");
    EXPECT_EQ(clip, zutest::readBytes(folder / "b.ogv"));

    // The same bytes as the encoder gives in this process.
    EXPECT_EQ(clip, theoraenc::patternClip(64, 48, 5));
}

TEST(TheoraEncoderTool, FailsWithoutLeavingAFile)
{
    const auto out = zutest::scratchFolder() / "missing-frames.ogv";
    EXPECT_NE(runTool("-o " + out.string() + " /nonexistent/frame.png 2>/dev/null"), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}
