/*
 * Checks the generated clip three ways: a new run of the program must reproduce the stored files
 * byte for byte, the planned faces must match the stored truth file and keep clear of each other,
 * and a drawn frame must show the portrait where the plan puts it. Only the first test starts the
 * program; the others call Scenes directly.
 */
#include "tools/facevideo/FaceScenes.h"

#include "tests/support/ClTestSupport.h"
#include "zu/testing/Command.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{

const std::string media = CORVANE_BUNDLE_DIR "/data/cvx/media/common/facedetect/";

std::string bytesOf(const std::string& path)
{
    // A file that cannot be opened gives an empty string rather than an error, so callers have to
    // check for that.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FaceVideo, AnotherRunGivesTheSameBytes)
{
    TempFolder folder;
    const std::string command = std::string(FACEVIDEO_PROGRAM) + " " + FACEVIDEO_PORTRAIT + " " +
                                folder.readPath() + " " + folder.readPath() + "faces.txt";
    const zutest::CommandRun made = zutest::runCommand(command);
    ASSERT_EQ(made.exitCode, 0) << command << '\n' << made.output;
    for (const std::string name : {"stuttgart_facedetect1fps_720.ogg", "stuttgart_facedetect1fps_720.png"})
    {
        const std::string built = bytesOf(media + name);
        ASSERT_FALSE(built.empty()) << name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
        // mismatch.
        EXPECT_TRUE(bytesOf(folder.readPath() + name) == built) << name;
    }
    EXPECT_EQ(bytesOf(folder.readPath() + "faces.txt"), bytesOf(FACEVIDEO_TRUTH));
}

TEST(FaceVideo, FacesFitTheDetectorAndTheFrame)
{
    int withSeveral = 0;
    int withNone = 0;
    std::ifstream truth(FACEVIDEO_TRUTH);
    std::string line;
    // Takes the heading off first so that the reads below meet only numbers.
    std::getline(truth, line);
    EXPECT_EQ(line[0], '#');
    for (int i = 0; i < facevideo::frameCount; ++i)
    {
        const std::vector<facevideo::Face> faces = facevideo::Scenes::facesOf(i);
        withSeveral += faces.size() > 1;
        withNone += faces.empty();
        for (size_t a = 0; a < faces.size(); ++a)
        {
            const facevideo::Face& f = faces[a];
            // Within the scan sizes 40 to 109, wholly inside the frame.
            EXPECT_GE(f.size, 44) << "frame " << i;
            EXPECT_LE(f.size, 100) << "frame " << i;
            EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.x + f.size <= facevideo::frameWidth &&
                        f.y + f.size <= facevideo::frameHeight)
                << "frame " << i;
            // Pasted portraits (twice the face) never overlap, so every face shows whole.
            for (size_t b = a + 1; b < faces.size(); ++b)
            {
                const facevideo::Face& g = faces[b];
                // A portrait reaches from half a size before the face to one and a half sizes past
                // its start. In frame 0 the face of 48 at x 80 spans 56 to 152 and the one of 84
                // at 1100 begins at 1058, so they are apart.
                const bool apart =
                    f.x + f.size * 3 / 2 <= g.x - g.size / 2 || g.x + g.size * 3 / 2 <= f.x - f.size / 2 ||
                    f.y + f.size * 3 / 2 <= g.y - g.size / 2 || g.y + g.size * 3 / 2 <= f.y - f.size / 2;
                EXPECT_TRUE(apart) << "frame " << i;
            }
            int index, x, y, w, h;
            // The file is read in step with facesOf, so one missing line shifts everything after
            // it.
            ASSERT_TRUE(truth >> index >> x >> y >> w >> h);
            EXPECT_EQ(index, i);
            EXPECT_TRUE(x == f.x && y == f.y && w == f.size && h == f.size) << "frame " << i;
        }
    }
    EXPECT_GE(withSeveral, 5);
    EXPECT_EQ(withNone, 1);
}

TEST(FaceVideo, PortraitTurnsUpAroundEachFace)
{
    // Equal pixels interpolate to exactly 255 at any scale and the background never gets that
    // bright, so a face square left uncovered fails.
    cvx::Image portrait(4, 4, cvx::Image::RGB);
    // A white portrait on the textured background: the face square comes out white.
    std::fill(portrait.pixels.begin(), portrait.pixels.end(), 255);
    const facevideo::Scenes scenes(portrait);
    const cvx::Image frame = scenes.frameRgba(0);
    EXPECT_EQ(frame.format, cvx::Image::RGBA);
    for (const facevideo::Face& f : facevideo::Scenes::facesOf(0))
        for (int y = f.y; y < f.y + f.size; ++y)
            for (int x = f.x; x < f.x + f.size; ++x)
            {
                const std::uint8_t* p =
                    &frame.pixels[(static_cast<size_t>(y) * facevideo::frameWidth + x) * 4];
                ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) << x << "," << y;
            }
    EXPECT_THROW(facevideo::Scenes(cvx::Image(4, 3, cvx::Image::RGB)), std::runtime_error);
}

} // namespace
