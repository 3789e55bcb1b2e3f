// The generated scenes move exactly as their true flow says.
#include "tools/flowvideo/FlowScenes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{

constexpr int width = 64;
constexpr int height = 48;

// Pixels are packed without row padding, three bytes each, so pixel (x, y) starts at (y * width +
// x) * 3.
std::vector<std::uint8_t> frame(const flowvideo::Translation& scene, int index)
{
    std::vector<std::uint8_t> rgb(width * height * 3);
    flowvideo::drawFrame(scene, width, height, index, rgb.data());
    return rgb;
}

TEST(FlowScenes, TranslatedContentReappearsShiftedByTheTrueFlow)
{
    const flowvideo::Translation scene{3.0f, -2.0f};
    const auto first = frame(scene, 4);
    const auto next = frame(scene, 5);
    float u, v;
    flowvideo::trueFlow(scene, 10.0f, 10.0f, u, v);
    // The loop below has the shift 3, -2 written into its indices, so a different flow stops the
    // test here.
    ASSERT_EQ(u, 3.0f);
    ASSERT_EQ(v, -2.0f);
    // Content at (0, 2) in frame 4 must appear at (3, 0) in frame 5. Starting at row 2 keeps y - 2
    // from going negative, and ending x at width - 3 keeps x + 3 in the same row.
    for (int y = 2; y < height - 2; ++y)
        for (int x = 0; x < width - 3; ++x)
            ASSERT_EQ(next[((y - 2) * width + x + 3) * 3], first[(y * width + x) * 3]) << x << ", " << y;
}

TEST(FlowScenes, RotationFlowTurnsAboutTheCentre)
{
    const flowvideo::Rotation scene{30.0f, 20.0f, 3.0f};
    float u, v;
    flowvideo::trueFlow(scene, 30.0f, 20.0f, u, v);
    EXPECT_NEAR(std::hypot(u, v), 0.0f, 1e-5f);
    // A point 10 pixels right of the centre moves by the chord of 3 degrees, downwards on screen.
    flowvideo::trueFlow(scene, 40.0f, 20.0f, u, v);
    // The chord is 2 r sin(angle / 2): with r = 10 and 3 degrees, about 0.5235 pixels.
    EXPECT_NEAR(std::hypot(u, v), 2.0 * 10.0 * std::sin(1.5 * 3.14159265358979 / 180.0), 1e-4);
    // The length is the same for either sense of rotation; only the sign of v tells them apart.
    EXPECT_GT(v, 0.0f);
}

TEST(FlowScenes, TextureIsGreyAwayFromBlackAndWhiteAndRepeatable)
{
    std::vector<std::uint8_t> a(width * height * 3), b(width * height * 3);
    flowvideo::drawPinwheels(width, height, 7, a.data());
    flowvideo::drawPinwheels(width, height, 7, b.data());
    EXPECT_EQ(a, b);
    const auto grey = frame({1.0f, 1.0f}, 0);
    int lowest = 255, highest = 0;
    for (size_t i = 0; i < grey.size(); i += 3)
    {
        EXPECT_EQ(grey[i], grey[i + 1]);
        EXPECT_EQ(grey[i], grey[i + 2]);
        lowest = std::min<int>(lowest, grey[i]);
        highest = std::max<int>(highest, grey[i]);
    }
    EXPECT_GT(lowest, 0);
    EXPECT_LT(highest, 255);
    // Enough contrast for the flow to be found.
    EXPECT_GT(highest - lowest, 60);
}

} // namespace
