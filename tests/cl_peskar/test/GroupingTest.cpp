/*
 * Checks how positive windows are listed, merged and outlined, using results set by hand in place
 * of a cascade's answers. The fixture fills a small frame and stores windows beside their results;
 * the tests then call the grouping or the drawing directly and read back the rectangle list or the
 * pixels. Frame, windows and results live in the one detector, which is built anew for each test,
 * so nothing carries over between tests.
 */
#include "tests/cl_peskar/FaceDetector.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

const char* tinyCascade = "<opencv_storage><cascade><size>20 20</size><stages/></cascade></opencv_storage>";

// A detector without a device: a small grey frame and hand-made window lists.
class Grouping : public ::testing::Test
{
protected:
    Grouping() : detector(tinyCascade, FaceDetector::bufferMode)
    {
        detector.width = 200;
        detector.height = 120;
        // The fill value 7 differs from 255 in all four channels, so a pixel counted as white can
        // only have been drawn.
        detector.outputPixels.assign(200 * 120 * 4, 7);
    }

    // Windows in window order with their results.
    void positives(const std::vector<ScanWindow>& windows, const std::vector<int>& results)
    {
        // The two lists run in parallel: result i belongs to window i, so both need the same
        // length.
        detector.windows = windows;
        detector.windowResults = results;
    }

    bool white(int x, int y) const
    {
        // Four bytes per pixel, rows of 200. There is no range check, so x must stay within 0 to
        // 199 and y within 0 to 119.
        const std::uint8_t* p = &detector.outputPixels[(static_cast<size_t>(y) * 200 + x) * 4];
        return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
    }

    size_t whiteCount() const
    {
        size_t n = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                n += white(x, y);
        return n;
    }

    FaceDetector detector;
};

TEST_F(Grouping, LoneWindowsAreDroppedAndNothingIsDrawn)
{
    std::vector<ScanWindow> rects;
    positives({{0, 0, 40, 40}, {50, 50, 40, 40}}, {0, 0});
    EXPECT_EQ(detector.groupDetections(rects, true), 0);
    EXPECT_TRUE(rects.empty());

    // A result of 3 counts like 1, as a positive is anything but zero. The return value counts
    // positive windows, not groups, so it is 1 although the lone window is dropped from the list.
    positives({{0, 0, 40, 40}, {50, 50, 40, 40}}, {0, 3});
    EXPECT_EQ(detector.groupDetections(rects, true), 1);
    EXPECT_TRUE(rects.empty());

    // Centres 7 apart: not below 40 / 6.
    rects.clear();
    positives({{0, 0, 40, 40}, {7, 0, 40, 40}}, {1, 1});
    EXPECT_EQ(detector.groupDetections(rects, true), 2);
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(whiteCount(), 0u);
}

TEST_F(Grouping, CloseWindowsMergeIntoTheirBoundingBox)
{
    struct Case
    {
        const char* name;
        std::vector<ScanWindow> windows; // in window order
        ScanWindow expected;
    };
    // The first pair has centres 3 apart, below 40 / 6 = 6.67, and spans x from 0 to 43. In the
    // second, the union runs from 20 to 30 + 40 = 70, hence a width of 50.
    const std::vector<Case> cases = {
        {"two windows 3 apart", {{0, 0, 40, 40}, {3, 0, 40, 40}}, {0, 0, 43, 40}},
        // C (first in window order, last in the list) is near only the box grown from A and B.
        {"a growing group", {{30, 0, 40, 40}, {26, 0, 40, 40}, {20, 0, 40, 40}}, {20, 0, 50, 40}},
        {"different sizes", {{10, 10, 40, 40}, {8, 8, 46, 46}}, {8, 8, 46, 46}},
    };
    for (const Case& c : cases)
    {
        std::vector<ScanWindow> rects;
        positives(c.windows, std::vector<int>(c.windows.size(), 1));
        EXPECT_EQ(detector.groupDetections(rects, true), static_cast<int>(c.windows.size())) << c.name;
        ASSERT_EQ(rects.size(), 1u) << c.name;
        const ScanWindow& r = rects[0];
        EXPECT_TRUE(r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width &&
                    r.height == c.expected.height)
            << c.name << ": " << r.x << " " << r.y << " " << r.width << " " << r.height;
    }
}

TEST_F(Grouping, WithoutMergingEveryPositiveWindowIsListedLastFirst)
{
    std::vector<ScanWindow> rects;
    // The middle window has result 0 and is skipped; the other two come back in reverse, so x is 3
    // and then 0.
    positives({{0, 0, 40, 40}, {0, 3, 40, 40}, {3, 0, 40, 40}}, {1, 0, 1});
    EXPECT_EQ(detector.groupDetections(rects, false), 2);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 3);
    EXPECT_EQ(rects[1].x, 0);
}

TEST_F(Grouping, OutlineLandsOnTheFrame)
{
    // The right column lies at 10 + 30 = 40 and the bottom row at 20 + 40 = 60, one pixel past the
    // last ones the window covers.
    detector.drawRectangle({10, 20, 30, 40});
    for (int x = 10; x < 40; ++x)
    {
        EXPECT_TRUE(white(x, 20)) << x;
        EXPECT_TRUE(white(x, 60)) << x;
    }
    for (int y = 20; y < 60; ++y)
    {
        EXPECT_TRUE(white(10, y)) << y;
        EXPECT_TRUE(white(40, y)) << y;
    }
    // The far corner stays, and nothing inside or outside is touched.
    EXPECT_FALSE(white(40, 60));
    // Two rows of 30, two columns of 40, sharing only the top-left corner.
    EXPECT_EQ(whiteCount(), 2u * 30 + 2u * 40 - 1u);
    EXPECT_FALSE(white(11, 21));
    EXPECT_FALSE(white(9, 20));
}

} // namespace
