/*
 * Checks the image filter nodes against references computed on the host. A test uploads seeded
 * pictures, puts attributes into a node's numbered slots and calls process(), which only records
 * launches on a queue; run() must follow before pictureOf() shows any result. Expected pictures
 * are built pixel by pixel, through pixelAt() and store() where whole pixels are handled, and
 * compared by the largest channel difference. Other tests look at the queue between process() and
 * run(), to pin launch counts and sizes or to show that nothing was recorded, and at the errors
 * thrown for bad attributes.
 */
#include "tests/cl_morlund/test/FilterFixture.h"

#include <cmath>

namespace
{

using Pixel = std::array<float, 4>;

// The channels stay on the 0 to 255 scale. The image must have four bytes to a pixel, since the
// offset assumes that: in a picture 37 wide, pixel (2, 1) starts at byte 4 * (37 + 2) = 156.
Pixel pixelAt(const cvx::Image& image, unsigned int x, unsigned int y)
{
    const std::uint8_t* p = &image.pixels[4 * (static_cast<size_t>(y) * image.width + x)];
    return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}

void store(cvx::Image& image, unsigned int x, unsigned int y, const Pixel& value)
{
    // Rounding happens only here, so a caller can keep fractions and values beyond a byte until
    // its last step.
    for (int c = 0; c < 4; ++c)
        image.pixels[4 * (static_cast<size_t>(y) * image.width + x) + c] =
            MorlundFilterTest::roundSaturated(value[c]);
}

TEST_F(MorlundFilterTest, FadeAndMaskEqualTheHostReference)
{
    const cvx::Image first = randomPicture(31, 17, 1);
    const cvx::Image second = randomPicture(31, 17, 2);
    auto a = attributeOf(first);
    auto b = attributeOf(second);
    ImageAttribute faded(environment(), 31, 17), masked(environment(), 31, 17);
    ValueAttribute<float> factor;
    factor.value = 0.3f;
    ValueAttribute<int> queueIndex;

    MixNode mix(environment());
    mix.setAttribute(0, &faded);
    mix.setAttribute(1, a.get());
    mix.setAttribute(2, b.get());
    mix.setAttribute(3, &factor);
    mix.setAttribute(4, &queueIndex);
    mix.process();
    MaskNode mask(environment());
    mask.setAttribute(0, &masked);
    mask.setAttribute(1, a.get());
    mask.setAttribute(2, b.get());
    mask.setAttribute(3, &queueIndex);
    mask.process();
    run();

    cvx::Image expectedFade(31, 17, cvx::Image::RGBA), expectedMask(31, 17, cvx::Image::RGBA);
    for (size_t i = 0; i < first.pixels.size(); ++i)
    {
        const float p = first.pixels[i], q = second.pixels[i];
        // A factor of 0 would give the first picture and 1 the second; with 0.3, the bytes 100 and
        // 200 fade to 130.
        expectedFade.pixels[i] = roundSaturated(p + (q - p) * 0.3f);
        // Adding 127 makes the integer division round to nearest: 100 * 130 = 13000 gives 51,
        // where plain division would cut 50.98 down to 50.
        expectedMask.pixels[i] = static_cast<std::uint8_t>((first.pixels[i] * second.pixels[i] + 127) / 255);
    }
    // The fade goes through floats, so a rounding step of one is allowed; the mask reference is
    // pure integer arithmetic and has to match exactly.
    EXPECT_LE(largestDifference(pictureOf(faded), expectedFade), 1);
    EXPECT_EQ(largestDifference(pictureOf(masked), expectedMask), 0);
}

TEST_F(MorlundFilterTest, MosaicAveragesTilesAndTheirRealEdgePixels)
{
    const cvx::Image picture = randomPicture(37, 23, 3);
    auto input = attributeOf(picture);
    ImageAttribute output(environment(), 37, 23);
    ValueAttribute<int> tw, th, queueIndex;
    MosaicNode node(environment());
    node.setAttribute(0, input.get());
    node.setAttribute(1, &output);
    node.setAttribute(2, &tw);
    node.setAttribute(3, &th);
    node.setAttribute(4, &queueIndex);

    // Tiles of 8x5 do not divide 37x23, so the last column is 5 wide and the last row 3 high.
    // Tiles of 1x1 must return the picture itself, and 40x30 covers all of it with a single tile.
    for (const auto& [w, h] :
         {std::pair<int, int>{8, 5}, std::pair<int, int>{1, 1}, std::pair<int, int>{40, 30}})
    {
        tw.value = w;
        th.value = h;
        node.process();
        // This also relies on run() leaving the queue empty, or the second round would count six
        // items.
        ASSERT_EQ(queue(0).items.size(), 3u);
        run();
        cvx::Image expected(37, 23, cvx::Image::RGBA);
        for (unsigned int ty = 0; ty < 23; ty += h)
            for (unsigned int tx = 0; tx < 37; tx += w)
            {
                Pixel sum{};
                int count = 0;
                for (unsigned int y = ty; y < std::min(ty + h, 23u); ++y)
                    for (unsigned int x = tx; x < std::min(tx + w, 37u); ++x, ++count)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += pixelAt(picture, x, y)[c];
                // Dividing by the pixels really visited keeps cut tiles from darkening: the corner
                // tile of the 8x5 round averages 15 pixels, not 40.
                for (float& s : sum)
                    s /= count;
                for (unsigned int y = ty; y < std::min(ty + h, 23u); ++y)
                    for (unsigned int x = tx; x < std::min(tx + w, 37u); ++x)
                        store(expected, x, y, sum);
            }
        EXPECT_LE(largestDifference(pictureOf(output), expected), 1) << w << "x" << h;
    }
    // The buffer fits the largest input so far and is never shrunk.
    const size_t bytes = node.tileBuffer->size();
    // The 1x1 round needs the most, 37 tiles across on each of 23 rows at 16 bytes, 13616 in all.
    // The 40x30 round after it needs only 23 * 16 = 368, so an unchanged size shows that the
    // buffer was kept.
    EXPECT_EQ(bytes, 23u * 37u * 16u);
    for (const int none : {0, -3})
    {
        tw.value = none;
        node.process();
        EXPECT_TRUE(queue(0).items.empty()) << "tiles of " << none << " pixels make no work";
    }
}

TEST_F(MorlundFilterTest, MosaicPassSizes)
{
    auto input = attributeOf(randomPicture(100, 50, 4));
    ImageAttribute output(environment(), 100, 50);
    ValueAttribute<int> tile, queueIndex;
    tile.value = 16;
    MosaicNode node(environment());
    node.setAttribute(0, input.get());
    node.setAttribute(1, &output);
    node.setAttribute(2, &tile);
    node.setAttribute(3, &tile);
    node.setAttribute(4, &queueIndex);
    node.process();
    ASSERT_EQ(queue(0).items.size(), 3u);
    // With tiles of 16, 100 pixels make 7 tiles across and 50 make 4 down, both rounded up. The
    // passes run over tile columns by picture rows, then over tiles, then over output pixels.
    const std::pair<size_t, size_t> sizes[] = {{7, 50}, {7, 4}, {100, 50}};
    for (size_t i = 0; i < 3; ++i)
    {
        auto* launch = dynamic_cast<OClKernel*>(queue(0).items[i].get());
        EXPECT_EQ(launch->global.sizes[0], sizes[i].first) << i;
        EXPECT_EQ(launch->global.sizes[1], sizes[i].second) << i;
    }
    // One entry of 16 bytes for each item of the first pass: 7 * 50 * 16.
    EXPECT_EQ(node.tileBuffer->size(), 5600u);
    run();
}

// The hue change on the host, as the kernel computes it.
Pixel hueChanged(Pixel rgba, float shift, float saturationScale, float valueScale)
{
    const float r = rgba[0] / 255, g = rgba[1] / 255, b = rgba[2] / 255;
    const float high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b)), range = high - low;
    float h = 0;
    // A grey pixel has no range to divide by and keeps hue 0.
    if (range > 0)
    {
        if (high == r)
            h = 60 * ((g - b) / range);
        else if (high == g)
            h = 60 * ((b - r) / range + 2);
        else
            h = 60 * ((r - g) / range + 4);
        // Red with more blue than green comes out negative: (255, 0, 51) gives -12, which becomes
        // 348.
        if (h < 0)
            h += 360;
    }
    float s = high > 0 ? range / high : 0, v = high;
    // fmod keeps the sign of its first operand, so a negative shift needs the correction below.
    // Hue 348 shifted by 100 wraps to 88.
    h = std::fmod(h + shift, 360.0f);
    if (h < 0)
        h += 360;
    s = std::clamp(s * saturationScale, 0.0f, 1.0f);
    v = std::clamp(v * valueScale, 0.0f, 1.0f);
    // For hue 88, saturation 0.8 and value 1, chroma is 0.8, sector about 1.47 and second about
    // 0.43. Row 1 of the table then gives roughly (160, 255, 51).
    const float chroma = v * s, sector = h / 60,
                second = chroma * (1 - std::fabs(std::fmod(sector, 2.0f) - 1));
    float out[3];
    // A tiny negative hue plus 360 can round to exactly 360, which makes sector 6; the limit keeps
    // the index inside the table.
    const int k = std::min(static_cast<int>(sector), 5);
    const float table[6][3] = {{chroma, second, 0}, {second, chroma, 0}, {0, chroma, second},
                               {0, second, chroma}, {second, 0, chroma}, {chroma, 0, second}};
    for (int c = 0; c < 3; ++c)
        out[c] = (table[k][c] + v - chroma) * 255;
    return {out[0], out[1], out[2], rgba[3]};
}

TEST_F(MorlundFilterTest, HueChangeEqualsTheHostReferenceOnlyInModeTwo)
{
    const cvx::Image picture = randomPicture(29, 19, 6);
    auto input = attributeOf(picture);
    ImageAttribute output(environment(), 29, 19);
    ValueAttribute<int> mode, queueIndex;
    ValueAttribute<float> shift, saturation, value;
    shift.value = 100.0f;
    saturation.value = 0.8f;
    // Scaling by 1.1 pushes pixels whose brightest channel is 232 or more past full value, so the
    // clamp is exercised too.
    value.value = 1.1f;
    ConvertColorNode node(environment());
    node.setAttribute(0, input.get());
    node.setAttribute(1, &output);
    node.setAttribute(2, &mode);
    node.setAttribute(6, &queueIndex);
    // Slots 3 to 5 are still empty, so these modes must also return without failing on the missing
    // attributes.
    for (const int other : {0, 1, 3})
    {
        mode.value = other;
        node.process();
        EXPECT_TRUE(queue(0).items.empty()) << other;
    }
    node.setAttribute(3, &shift);
    node.setAttribute(4, &saturation);
    node.setAttribute(5, &value);
    mode.value = 2;
    node.process();
    run();
    cvx::Image expected(29, 19, cvx::Image::RGBA);
    for (unsigned int y = 0; y < 19; ++y)
        for (unsigned int x = 0; x < 29; ++x)
            store(expected, x, y, hueChanged(pixelAt(picture, x, y), 100.0f, 0.8f, 1.1f));
    EXPECT_LE(largestDifference(pictureOf(output), expected), 1);
}

TEST_F(MorlundFilterTest, TargetMatchingOnlySetsArguments)
{
    auto frame = attributeOf(randomPicture(8, 8, 7));
    ImageAttribute target(environment(), 8, 8), mask(environment(), 8, 8);
    TargetMatchingNode node(environment());
    node.setAttribute(0, frame.get());
    node.setAttribute(1, &target);
    node.setAttribute(2, &mask);
    node.process();
    // No slot names a queue for this node, so all of them are checked.
    for (int q = 0; q < environment().queueCount(); ++q)
        EXPECT_TRUE(queue(q).items.empty());
    ASSERT_NE(node.workImage, nullptr);
    EXPECT_EQ(node.workImage->width(), 8u);
    cvx::cl::Image2D* made = node.workImage.get();
    node.process();
    EXPECT_EQ(node.workImage.get(), made);
}

TEST_F(MorlundFilterTest, MissingAttributesFailNamingTheNode)
{
    MixNode mix(environment());
    try
    {
        mix.process();
        // FAIL() returns from the test, so the queue check below runs only if this call threw.
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(),
                     "fade node: attribute 0 is missing or of another kind (ImageAttribute wanted)");
    }
    auto input = attributeOf(randomPicture(4, 4, 1));
    ValueAttribute<int> noSuchQueue;
    noSuchQueue.value = 9;
    MaskNode mask(environment());
    // One valid image fills all three picture slots, leaving the queue number as the only thing
    // wrong.
    mask.setAttribute(0, input.get());
    mask.setAttribute(1, input.get());
    mask.setAttribute(2, input.get());
    mask.setAttribute(3, &noSuchQueue);
    try
    {
        mask.process();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "mask node: attribute 3 names queue 9, which does not exist");
    }
}

} // namespace
