/*
 * Checks that picture planes come out with the top row first, whatever way the decoder stores its
 * rows. One test copies a tiny hand-made plane in both directions, the other decodes a real clip
 * and compares the converted planes with the decoder's own rows.
 */
#include "cvx/media/VideoPlanes.h"

#include "cvx/media/VideoFile.h"
#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "tests/support/TheoraEncoder.h"
#include "zu/testing/Scratch.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

TEST(VideoPlanes, RowsStoredBottomUpAreCopiedTopDown)
{
    // Three rows of four bytes stored bottom-up: the top row sits last in memory.
    const std::vector<std::uint8_t> memory = {31, 32, 33, 34, 21, 22, 23, 24, 11, 12, 13, 14};
    std::vector<std::uint8_t> out;
    // The pointer names the top row and the stride leads to the next one down: rows start at bytes
    // 8, 4 and 0. The returned stride is positive, as the copy runs forward.
    EXPECT_EQ(cvx::copyPlaneTopDown({memory.data() + 8, -4, 3}, out), 4);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34}));
    // With a positive stride the order stays as it is. Reusing the vector also shows that old
    // content is replaced, not added to.
    EXPECT_EQ(cvx::copyPlaneTopDown({memory.data(), 4, 3}, out), 4);
    EXPECT_EQ(out, memory);
}

TEST(VideoPlanes, DecodedFramesComeTopDownRowForRow)
{
    const auto folder = zutest::scratchFolder();
    std::ofstream(folder / "clip.ogv", std::ios::binary) << theoraenc::patternClip(48, 32, 10);
    QXE::RunContext run(folder.string(), "", nullptr);
    cvx::VideoFile video(run, run.readFolder(), "clip.ogv");
    // A frame must be decoded first, as an opened video has none to hand out.
    video.decodeAt(0.0f, false);
    cvx::TopDownPlanes topDown;
    cvx::VideoPlanes planes;
    ASSERT_TRUE(topDown.take(video, planes));
    unsigned char *y, *u, *v;
    int ys, us, vs, halfWidth, halfHeight;
    ASSERT_TRUE(video.frame(&y, &u, &v, &ys, &us, &vs, &halfWidth, &halfHeight));
    // The decoder's stride may be negative, so its size is compared without the sign.
    EXPECT_EQ(planes.yStride, std::abs(ys));
    EXPECT_EQ(planes.uStride, std::abs(us));
    EXPECT_EQ(planes.halfWidth, 1);
    EXPECT_EQ(planes.halfHeight, 1);
    // Row r of the top-down planes is the decoder's row r, wherever that sits in memory.
    for (int row = 0; row < 32; ++row)
        EXPECT_EQ(std::memcmp(planes.y + row * planes.yStride, y + static_cast<std::ptrdiff_t>(row) * ys, 48),
                  0)
            << row;
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(std::memcmp(planes.v + row * planes.vStride, v + static_cast<std::ptrdiff_t>(row) * vs, 24),
                  0)
            << row;
}

} // namespace
