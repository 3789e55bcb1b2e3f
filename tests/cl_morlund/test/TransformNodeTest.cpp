/*
 * Checks where a transform node places its input image and what it draws. process() updates the
 * span tables and puts three items in the queue, and run() then carries them out, so launch
 * arguments are read between the two calls. Column spans bound y and row spans bound x. The last
 * test redraws the picture on the host from the node's own tables and arguments and compares
 * pixels.
 */
#include "tests/cl_morlund/test/FilterFixture.h"

#include <cmath>

namespace
{

class TransformNodeTest : public MorlundFilterTest
{
protected:
    // A node on a fresh input of w x h, at the position, angle and scale, drawing into nx x ny.
    struct Setup
    {
        Setup(int w, int h, int nx, int ny)
            : input(attributeOf(randomPicture(w, h, 11))), output(environment(), nx, ny),
              node(environment(), nx, ny)
        {
            // The node is handed pointers, so the attributes live beside it in Setup. Slot 5, the
            // pivot, is left unset; tests that want one connect it themselves.
            node.setAttribute(0, &position);
            node.setAttribute(1, &angle);
            node.setAttribute(2, &scale);
            node.setAttribute(3, input.get());
            node.setAttribute(4, &output);
            node.setAttribute(6, &queueIndex);
            scale.values[0] = scale.values[1] = 1.0f;
        }
        void place(float x, float y, float degrees, float sx, float sy)
        {
            position.values[0] = x;
            position.values[1] = y;
            angle.value = degrees;
            scale.values[0] = sx;
            scale.values[1] = sy;
        }
        std::unique_ptr<ImageAttribute> input;
        ImageAttribute output;
        TransformNode node;
        VectorAttribute<2, float> position, scale, pivot;
        ValueAttribute<float> angle;
        ValueAttribute<int> queueIndex;
    };

    // Arguments 0 and 1 are the origin subtracted from a pixel centre, 2 and 3 the reciprocals of
    // the scale, 4 the angle in radians. The index must name a float argument, as the result is
    // dereferenced unchecked.
    static float floatArgument(const OClKernel& launch, size_t i)
    {
        return *launch.arguments[i].get<float>();
    }
};

TEST_F(TransformNodeTest, SpanTablesBoundThePlacedImage)
{
    Setup s(100, 50, 400, 300);
    // Without a pivot the image is centred on the position: 100 x 50 at (200, 100) covers x 150 to
    // 250 and y 75 to 125.
    s.place(200, 100, 0, 1, 1);
    s.node.process();
    ASSERT_EQ(queue(0).items.size(), 3u);
    for (const auto& span : s.node.columnSpans)
    {
        EXPECT_NEAR(span.lo, 75.0f, 1e-3f);
        EXPECT_NEAR(span.hi, 125.0f, 1e-3f);
    }
    for (const auto& span : s.node.rowSpans)
    {
        EXPECT_NEAR(span.lo, 150.0f, 1e-3f);
        EXPECT_NEAR(span.hi, 250.0f, 1e-3f);
    }
    run();

    // With the pivot connected at its initial values, the image's corner lies at the position
    // instead: x 200 to 300, y 100 to 150.
    s.node.setAttribute(5, &s.pivot);
    s.node.process();
    EXPECT_NEAR(s.node.columnSpans[0].lo, 100.0f, 1e-3f);
    EXPECT_NEAR(s.node.columnSpans[0].hi, 150.0f, 1e-3f);
    EXPECT_NEAR(s.node.rowSpans[0].lo, 200.0f, 1e-3f);
    EXPECT_NEAR(s.node.rowSpans[0].hi, 300.0f, 1e-3f);
    run();

    // Partly left of the output and past its bottom: clamped to 0 and to the height.
    s.place(-20, 290, 0, 2, 2);
    // At scale 2 the image is 200 x 100, from x -20 to 180 and y 290 to 390, in an output of 400 x
    // 300. The launch gets 1 / 2 = 0.5 for each axis.
    s.node.process();
    auto* launch = dynamic_cast<OClKernel*>(queue(0).items[2].get());
    EXPECT_FLOAT_EQ(floatArgument(*launch, 2), 0.5f);
    EXPECT_FLOAT_EQ(floatArgument(*launch, 3), 0.5f);
    EXPECT_EQ(s.node.rowSpans[0].lo, 0.0f);
    EXPECT_EQ(s.node.columnSpans[0].hi, 300.0f);
    run();
}

TEST_F(TransformNodeTest, NinetyDegreesKeepsTheTablesAndStillDraws)
{
    Setup s(100, 50, 64, 64);
    s.place(32, 32, 90, 0.5f, 0.5f);
    s.node.process();
    // The first evaluation finds the edges degenerate: the tables still cover the whole output.
    EXPECT_EQ(s.node.columnSpans[10].lo, 0.0f);
    EXPECT_EQ(s.node.columnSpans[10].hi, 64.0f);
    run();
    const cvx::Image drawn = pictureOf(s.output);
    int covered = 0;
    // Counts pixels whose third or fourth byte is set. At half scale the image covers 50 x 25 =
    // 1250 pixels, and half of that is enough to pass.
    for (size_t i = 3; i < drawn.pixels.size(); i += 4)
        covered += drawn.pixels[i] != 0 || drawn.pixels[i - 1] != 0;
    EXPECT_GT(covered, 25 * 50 / 2) << "the turned image is drawn";

    s.place(30, 30, 0, 0.5f, 0.5f);
    s.node.process();
    run();
    // A copy, not a reference, since the next process() works on the same table. At 0 degrees and
    // y 30 the spans are 17.5 to 42.5; the turn to 90 degrees must leave them as they are.
    const auto before = s.node.columnSpans;
    s.place(32, 32, 90, 0.5f, 0.5f);
    s.node.process();
    EXPECT_EQ(s.node.columnSpans[5].lo, before[5].lo);
    EXPECT_EQ(s.node.columnSpans[5].hi, before[5].hi);
    run();
}

TEST_F(TransformNodeTest, OutputEqualsTheHostReference)
{
    struct Case
    {
        float x, y, angle, sx, sy;
        bool pivot;
    };
    const Case cases[] = {
        {40, 30, 0, 1, 1, false},         {40, 30, 30, 1, 1, false},      {45, 35, 135, 0.7f, 1.3f, false},
        {20, 50, 250, 1.9f, 0.6f, false}, {40, 30, 17, 1.2f, 1.2f, true}, {10, 10, 300, 2.5f, 2.5f, true},
    };
    for (const Case& c : cases)
    {
        Setup s(23, 17, 81, 67);
        s.place(c.x, c.y, c.angle, c.sx, c.sy);
        s.pivot.values[0] = 4.0f;
        s.pivot.values[1] = 6.0f;
        if (c.pivot)
            s.node.setAttribute(5, &s.pivot);
        s.node.process();
        // Taken before run(), after which the queue no longer holds this launch.
        auto* launch = dynamic_cast<OClKernel*>(queue(0).items[2].get());
        const float ox = floatArgument(*launch, 0), oy = floatArgument(*launch, 1);
        const float isx = floatArgument(*launch, 2), isy = floatArgument(*launch, 3),
                    r = floatArgument(*launch, 4);
        run();
        const cvx::Image input = pictureOf(*s.input);
        const cvx::Image drawn = pictureOf(s.output);

        cvx::Image expected(81, 67, cvx::Image::RGBA);
        std::vector<bool> ambiguous(81 * 67, false);
        const float cs = std::cos(r), sn = std::sin(r);
        // Within 0.002 of a span end or a source pixel edge, device and host rounding may pick
        // different pixels, so such positions are left out of the comparison.
        const auto near = [](float value, float bound) { return std::fabs(value - bound) < 2e-3f; };
        int inside = 0;
        for (unsigned int y = 0; y < 67; ++y)
            for (unsigned int x = 0; x < 81; ++x)
            {
                const float px = x + 0.5f, py = y + 0.5f;
                const auto& column = s.node.columnSpans[x];
                const auto& row = s.node.rowSpans[y];
                const float dx = px - ox, dy = py - oy;
                // Goes from output to source: the offset is turned back by the angle, then divided
                // by the scale. A result of u = 3.7 reads source column 3; the cast cuts toward
                // zero, which is right here because negative u and v are excluded below.
                const float u = (cs * dx + sn * dy) * isx, v = (-sn * dx + cs * dy) * isy;
                ambiguous[y * 81 + x] = near(py, column.lo) || near(py, column.hi) || near(px, row.lo) ||
                                        near(px, row.hi) || near(u, std::round(u)) || near(v, std::round(v));
                if (py >= column.lo && py <= column.hi && px >= row.lo && px <= row.hi && u >= 0 && v >= 0 &&
                    u < 23 && v < 17)
                {
                    ++inside;
                    std::copy_n(&input.pixels[4 * (static_cast<size_t>(v) * 23 + static_cast<size_t>(u))], 4,
                                &expected.pixels[4 * (static_cast<size_t>(y) * 81 + x)]);
                }
            }
        // Without enough covered pixels the comparison could pass on an empty picture.
        EXPECT_GT(inside, 50) << c.angle;
        // Apart from the ambiguous pixels the match must be exact, which also proves that
        // uncovered pixels equal the blank expected image.
        EXPECT_EQ(largestDifference(drawn, expected,
                                    [&](unsigned int x, unsigned int y) { return ambiguous[y * 81 + x]; }),
                  0)
            << "angle " << c.angle << " scale " << c.sx << "," << c.sy << (c.pivot ? " pivot" : "");
    }
}

} // namespace
