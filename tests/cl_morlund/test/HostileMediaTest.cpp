// Media from a data folder an attacker controls: videos whose size or header would take the
// machine's memory, files that are no video, a raw/ stand-in that leads out of the folder or to a
// FIFO, and a link flipped while a scene loads a picture through it again and again. Each run ends
// FAILED naming the bound or the refusal, well under the memory and time a hostile run may take.
#include "engine/files/File.h"
#include "tests/cl_morlund/test/MorlundRun.h"
#include "zu/testing/Scratch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace morlundrun;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto runBound = std::chrono::seconds(60);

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
        QXE::setReadFolder(mediaFolder().string());
        QXE::File probe(video, QXE::File::READ, QXE::File::READ_FOLDER);
        QXE::setReadFolder("");
        probe.makeRawName();
        fs::create_directories(mediaFolder() / "raw");
        return "raw/" + probe.rawName;
    }

    // Runs the scene of each case, which must fail naming its error within the bounds.
    void expectFailures(const std::vector<SceneCase>& cases)
    {
        for (const SceneCase& c : cases)
        {
            data_.write(media + c.scene, shortScene + c.text + "\n");
            const auto start = Clock::now();
            const tfw::TestResult failed = result(c.scene);
            EXPECT_LT(Clock::now() - start, runBound) << c.scene;
            EXPECT_EQ(failed.status, tfw::TestResult::FAILED) << c.scene;
            EXPECT_NE(failed.error_string.find(c.error), std::string::npos)
                << c.scene << ": " << failed.error_string;
            EXPECT_LT(peakMemoryBytes(), peakBound) << c.scene;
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
    EXPECT_EQ(result("inside.scene").status, tfw::TestResult::OK);
}

// A FIFO never blocks the open: told to cancel two seconds into its scene (after the run's
// start-up, timed by a run that fails as soon as its scene is read), the run has ended within 5 s
// of the cancel. Cancelled from the run's start, a loaded machine could cancel it before the scene
// reaches the FIFO at all.
TEST_F(HostileMediaTest, AFifoNeverHoldsTheRunPastCancel)
{
    const std::string pipe = rawStandIn("pipe.ogv");
    ASSERT_EQ(mkfifo((mediaFolder() / pipe).c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((mediaFolder() / "fifo.png").c_str(), 0600), 0);
    data_.write(media + "fifo.scene", shortScene + videoNode("pipe.ogv") +
                                          "\n#setAttributeValue $picture \"" + media + "fifo.png\"\n");
    data_.write(media + "setup.scene", shortScene + "#setVariable $resultImage $frameId\n");
    auto start = Clock::now();
    EXPECT_EQ(result("setup.scene").status, tfw::TestResult::FAILED);
    const int cancelAfterMs =
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
        2000;
    start = Clock::now();
    const tfw::TestResult ended = result("fifo.scene", cancelAfterMs);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(cancelAfterMs + 5000));
    EXPECT_NE(ended.status, tfw::TestResult::OK);
    if (ended.status == tfw::TestResult::FAILED)
    {
        EXPECT_NE(ended.error_string.find("video path '" + pipe + "' refused: not a regular file"),
                  std::string::npos)
            << ended.error_string;
    }
    EXPECT_LT(peakMemoryBytes(), peakBound);
}

// A link flipped between a picture inside the folder and one outside while the scene loads it in a
// loop: what is checked is what is read, so the outside picture (of another size, which a load
// would name) is never read, and the run fails on the refusal.
TEST_F(HostileMediaTest, APictureIsReadThroughTheOpenThatWasChecked)
{
    const fs::path outside = zutest::scratchFolder() / "outside.png";
    cvx::PNG::save(cvx::Image(16, 16, cvx::Image::RGBA), outside.string(), false);
    const fs::path flip = mediaFolder() / "flip.png";
    const fs::path next = mediaFolder() / "flip.next";
    fs::create_symlink("picture.png", flip);
    std::atomic<bool> done{false};
    std::thread flipper(
        [&]
        {
            for (bool out = true; !done; out = !out)
            {
                std::error_code ignored;
                fs::remove(next, ignored);
                fs::create_symlink(out ? outside : fs::path("picture.png"), next, ignored);
                fs::rename(next, flip, ignored);
            }
        });
    data_.write(media + "flip.scene", shortScene +
                                          "#setVariable $k 4000\n#setVariable $again { "
                                          "#setAttributeValue $picture \"" +
                                          media +
                                          "flip.png\" "
                                          "#setVariable $k #compare $k - 1 #if #compare $k > 0 $again { } }\n"
                                          "#call $again\n");
    const auto start = Clock::now();
    const plugintest::Run r = run("flip.scene");
    done = true;
    flipper.join();
    EXPECT_LT(Clock::now() - start, runBound);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].status, tfw::TestResult::FAILED);
    EXPECT_NE(r.results[0].error_string.find("picture path '" + media +
                                             "flip.png' refused: a link leads outside the data folder"),
              std::string::npos)
        << r.results[0].error_string;
    EXPECT_EQ(r.log.find("is 16x16"), std::string::npos) << "the picture outside was read";
    EXPECT_LT(peakMemoryBytes(), peakBound);
}

} // namespace
