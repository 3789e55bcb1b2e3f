// Media from a data folder an attacker controls: videos and pictures whose size or header would
// take the machine's memory, files that are no video, a raw/ stand-in that leads out of the folder
// or to a FIFO, and a link turned outside the moment after a picture's open checked it. Each run
// ends FAILED naming the bound or the refusal; the bytes a bound refused are named in its text.
#include "engine/files/File.h"
#include "tests/cl_morlund/VideoProc.h"
#include "tests/cl_morlund/test/MorlundRun.h"
#include "tests/support/PngBytes.h"
#include "zu/testing/FileGate.h"
#include "zu/testing/Scratch.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace morlundrun;
namespace fs = std::filesystem;

class HostileMediaTest : public MorlundPluginTest
{
protected:
    fs::path mediaFolder() const { return fs::path(data_.readPath()) / media; }

    std::string clip() const
    {
        std::ifstream in(mediaFolder() / "clip.ogv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Where the opener looks for a video missing under its name.
    std::string rawStandIn(const std::string& video) const
    {
        QXE::RunContext media(mediaFolder().string(), "", nullptr);
        QXE::File probe(QXE::RunFolder(media), video, QXE::File::READ);
        probe.makeRawName();
        fs::create_directories(mediaFolder() / "raw");
        return "raw/" + probe.rawName;
    }

    // Runs the scene of each case, which must fail naming its error. A run that hung on a file
    // would hold the case to its timeout.
    void expectFailures(const std::vector<SceneCase>& cases)
    {
        for (const SceneCase& c : cases)
        {
            data_.write(media + c.scene, shortScene + c.text + "\n");
            const tfw::TestResult failed = result(c.scene);
            EXPECT_EQ(failed.status, tfw::TestResult::FAILED) << c.scene;
            EXPECT_NE(failed.error_string.find(c.error), std::string::npos)
                << c.scene << ": " << failed.error_string;
        }
    }
};

std::string videoNode(const std::string& name)
{
    return "#createNode \"videoNode\" \"" + name + "\"";
}

// A file's size and the header's frame size are weighed before the file is read or the decoder
// made: the run stops on the memory bound (naming the video) or the device's image limits, and a
// file that holds no Theora video is refused naming it.
TEST_F(HostileMediaTest, VideosAreCheckedBeforeTheyAreRead)
{
    const fs::path big = mediaFolder() / "big.ogv";
    data_.write(media + "big.ogv", "");
    fs::resize_file(big, 2'000'000'000ull);
    data_.write(media + "huge.ogv", theoraenc::withFrameSize(clip(), 99984, 99984));
    data_.write(media + "large.ogv", theoraenc::withFrameSize(clip(), 32768, 32768));
    data_.write(media + "wide.ogv", theoraenc::withFrameSize(clip(), 20000, 32));
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "no video here\n";
    data_.write(media + "text.ogv", text);
    expectFailures({
        {"big.scene", videoNode("big.ogv"), "script stopped: videoNode big.ogv file needs 2000000000 bytes"},
        {"huge.scene", videoNode("huge.ogv"), "videoNode huge.ogv"},
        {"large.scene", videoNode("large.ogv"),
         "videoNode large.ogv size 32768 x 32768 is not one the device holds"},
        {"wide.scene", videoNode("wide.ogv"),
         "videoNode wide.ogv size 20000 x 32 is not one the device holds"},
        {"text.scene", videoNode("text.ogv"), "text.ogv is not a Theora video"},
    });
}

// A name that leads to nothing falls back to its raw/ stand-in, confined as the name is: a link
// there to a video outside the data folder is refused naming it, as is a FIFO, at once.
TEST_F(HostileMediaTest, TheRawStandInIsConfinedToTheDataFolder)
{
    const fs::path outside = zutest::scratchFolder() / "outside.ogv";
    zutest::writeBytes(outside, clip());
    const std::string away = rawStandIn("away.ogv");
    fs::create_symlink(outside, mediaFolder() / away);
    const std::string inside = rawStandIn("inside.ogv");
    fs::create_symlink("../clip.ogv", mediaFolder() / inside);
    const std::string pipe = rawStandIn("pipe.ogv");
    ASSERT_EQ(mkfifo((mediaFolder() / pipe).c_str(), 0600), 0);
    expectFailures({
        {"away.scene", videoNode("away.ogv"),
         "video path '" + away + "' refused: a link leads outside the data folder"},
        {"pipe.scene", videoNode("pipe.ogv"), "video path '" + pipe + "' refused: not a regular file"},
    });
    // A stand-in inside the folder is a video like any other.
    data_.write(media + "inside.scene", shortScene + videoNode("inside.ogv") + "\n");
    const tfw::TestResult ran = result("inside.scene");
    EXPECT_EQ(ran.status, tfw::TestResult::OK) << ran.error_string;
}

// A FIFO where a video's raw/ stand-in or a picture is looked for is refused at once, naming it:
// the open never waits for a writer, so nothing holds the run, cancelled or not.
TEST_F(HostileMediaTest, AFifoNeverHoldsTheRunPastCancel)
{
    const std::string pipe = rawStandIn("pipe.ogv");
    ASSERT_EQ(mkfifo((mediaFolder() / pipe).c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((mediaFolder() / "fifo.png").c_str(), 0600), 0);
    expectFailures({
        {"fifo-video.scene", videoNode("pipe.ogv"), "video path '" + pipe + "' refused: not a regular file"},
        {"fifo-picture.scene", "#setAttributeValue $picture \"" + media + "fifo.png\"",
         "picture path '" + media + "fifo.png' refused: not a regular file"},
    });
}

// A picture's header is weighed before any row is decoded: a file of a megabyte declaring 16384 x
// 16384 pixels fails the run on the budget, which names the bytes its rows would take (or on the
// device's image limits, where they come first); its data would fail as corrupt had a row been
// decoded.
TEST_F(HostileMediaTest, APictureIsWeighedBeforeItsRowsAreDecoded)
{
    data_.write(media + "huge.png", pngbytes::hugePicture());
    data_.write(media + "huge.scene", shortScene + "#setAttributeValue $picture \"" + media + "huge.png\"\n");
    const tfw::TestResult failed = result("huge.scene");
    EXPECT_EQ(failed.status, tfw::TestResult::FAILED);
    const std::string byBudget = "script stopped: picture " + media + "huge.png pixels 16384 x 16384 needs " +
                                 std::to_string(pngbytes::hugePictureBytes) + " bytes, past the ";
    const std::string byDevice =
        "picture " + media + "huge.png size 16384 x 16384 is not one the device holds";
    EXPECT_TRUE(failed.error_string.rfind(byBudget, 0) == 0 || failed.error_string.rfind(byDevice, 0) == 0)
        << failed.error_string;
}

// Links turned after their check: each time the picture the link leads to (one only the link
// names) is opened, the gate turns the link to a picture outside the data folder while that open
// waits. What was checked is what is read: the first load reads the picture inside, the second open
// finds the link outside and is refused, and the picture outside (of another size, which a load
// would name) is never read.
TEST_F(HostileMediaTest, APictureIsReadThroughTheOpenThatWasChecked)
{
    const fs::path outside = zutest::scratchFolder() / "outside.png";
    cvx::PNG::save(cvx::Image(16, 16, cvx::Image::RGBA), outside.string(), false);
    fs::copy_file(mediaFolder() / "picture.png", mediaFolder() / "inside.png");
    const fs::path flip = mediaFolder() / "flip.png";
    fs::create_symlink("inside.png", flip);
    const zutest::FileGate gate(mediaFolder() / "inside.png", zutest::FileGate::Event::OPEN,
                                [&]
                                {
                                    const fs::path next = mediaFolder() / "flip.next";
                                    fs::create_symlink(outside, next);
                                    fs::rename(next, flip);
                                    return true;
                                });
    if (!gate.unavailable().empty())
        GTEST_SKIP() << gate.unavailable();
    data_.write(media + "flip.scene", shortScene + "#setAttributeValue $picture \"" + media +
                                          "flip.png\"\n#setAttributeValue $picture \"" + media +
                                          "flip.png\"\n");
    VideoProc test;
    PluginClassRun classes(320, 180);
    ASSERT_TRUE(classes.isValid()) << classes.error();
    testing::internal::CaptureStdout();
    classes.run(test, "cl_morlund", data_.readPath(), data_.writePath(),
                Config().set("scene", "flip.scene").set("warmup", false));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gate.held(), 1) << "the link was opened once inside, then refused";
    ASSERT_EQ(test.results().size(), 1u);
    EXPECT_EQ(test.results()[0].status, tfw::TestResult::FAILED);
    EXPECT_EQ(test.results()[0].error_string,
              "picture path '" + media + "flip.png' refused: a link leads outside the data folder");
    EXPECT_EQ(log.find("is 16x16"), std::string::npos) << "the picture outside was read";
}

} // namespace
