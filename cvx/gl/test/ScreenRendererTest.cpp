/*
 * Checks the renderer's arithmetic and the exception's texts without a display, then the drawing
 * itself on a GLX window. Two of the display tests go round trip: they send tiles, render, and
 * load the dumped PNG under the counter value read before render. Another reads the window's own
 * pixels back. Each renderer is a local of its test, so it is destroyed before TearDown gives up
 * the context that its destructor needs.
 */
#include "cvx/gl/ScreenRenderer.h"

#include "cvx/gl/Exception.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"
#include "tests/support/GlxGraphicsContext.h"
#include "zu/testing/Scratch.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

TEST(ScreenRenderer, Letterbox)
{
    struct Case
    {
        int w, h, tw, th;
        cvx::gl::Viewport expected;
    };
    // The cases are a window narrower than the picture, one of equal shape, a wider one, and sizes
    // that do not divide evenly. In the last, 1000 / (2560 / 720) = 281.25 and half the remaining
    // height is 359.375, both cut to whole pixels.
    const Case cases[] = {
        {800, 600, 1280, 720, {0, 75, 800, 450}},
        {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        {1920, 1080, 640, 640, {420, 0, 1080, 1080}},
        {1000, 1000, 2560, 720, {0, 359, 1000, 281}},
    };
    for (const Case& c : cases)
    {
        const cvx::gl::Viewport v = cvx::gl::ScreenRenderer::letterbox(c.w, c.h, c.tw, c.th);
        EXPECT_EQ(c.expected.x, v.x) << c.w << "x" << c.h;
        EXPECT_EQ(c.expected.y, v.y) << c.w << "x" << c.h;
        EXPECT_EQ(c.expected.width, v.width) << c.w << "x" << c.h;
        EXPECT_EQ(c.expected.height, v.height) << c.w << "x" << c.h;
    }
}

TEST(ScreenRenderer, DumpFileNames)
{
    EXPECT_EQ("/out/cl_peskar_0000.png", cvx::gl::ScreenRenderer::dumpFileName("/out", "cl_peskar", 0));
    EXPECT_EQ("/out/t_10000.png", cvx::gl::ScreenRenderer::dumpFileName("/out", "t", 10000));
}

TEST(GlException, NamesAndMessage)
{
    // 0x0506 is 1286, the number in the message, and gets the name for unknown codes.
    const cvx::gl::Exception unknown(0x0506, "f.cpp", 9);
    EXPECT_EQ("GL_UNKNOWN_ERROR", unknown.name);
    EXPECT_EQ("OpenGL error GL_UNKNOWN_ERROR [1286]\nfile: f.cpp, line: 9", unknown.message);
    EXPECT_EQ("GL_INVALID_OPERATION", cvx::gl::Exception(0x0502, "f", 1).name);
    EXPECT_EQ("GL_OUT_OF_MEMORY", cvx::gl::Exception(0x0505, "f", 1).name);
}

// A current GL context on the virtual display, and a scratch folder for dumps.
class RendererOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display, and DISPLAY is unset";
        context = std::make_unique<GlxGraphicsContext>(320, 240);
        ASSERT_TRUE(context->isValid()) << context->error();
        ASSERT_TRUE(context->makeCurrent());
        folder = zutest::scratchFolder();
    }

    void TearDown() override
    {
        // SetUp may have stopped before the context was made.
        if (context)
            context->doneCurrent();
    }

    // Loads the dump with the given counter back as an image.
    cvx::Image loadDump(const std::string& name, uint64_t counter)
    {
        const std::string path = cvx::gl::ScreenRenderer::dumpFileName(folder.string(), name, counter);
        QXE::RunContext dumps(folder.string(), "", nullptr);
        // load takes a name below the read folder, so the folder and the slash after it are cut
        // off the path again.
        return cvx::PNG::load(dumps, dumps.readFolder(), path.substr(folder.string().size() + 1), false);
    }

    // The authored shaders' run.
    QXE::RunContext run{CORVANE_DATA_SOURCE_DIR "/sync/data/cvx/", "", nullptr};
    std::unique_ptr<GlxGraphicsContext> context;
    std::filesystem::path folder;
};

// Tiles with a pattern that differs per pixel and channel.
std::vector<uint8_t> pattern(int w, int h, int channels, int seed)
{
    std::vector<uint8_t> p(static_cast<size_t>(w * h * channels));
    // The factor 7 sets neighbouring bytes apart and the seed shifts the whole pattern: it starts
    // at 31 for seed 1 and at 62 for seed 2, so swapped tiles would show.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 31) & 0xFF);
    return p;
}

TEST_F(RendererOnDisplay, DumpShowsUploadedTiles)
{
    for (int channels : {4, 3})
    {
        const int w = 13, h = 5; // odd widths: RGB rows are not 4-byte aligned
        cvx::gl::ScreenRenderer renderer;
        const std::string name = "tiles" + std::to_string(channels);
        renderer.setDump(name, folder.string(), true);
        renderer.init(run, w, h, 2, 1, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE);
        const auto left = pattern(w, h, channels, 1);
        const auto right = pattern(w, h, channels, 2);
        renderer.updateTile(0, 0, left.data());
        renderer.updateTile(1, 0, right.data());
        // render saves under the present value and then advances it, so this names the file loaded
        // below. The counter is shared with other tests, hence no fixed number.
        const uint64_t counter = cvx::gl::ScreenRenderer::dumpCounter();
        renderer.render(320, 240);
        EXPECT_EQ(counter + 1, cvx::gl::ScreenRenderer::dumpCounter());

        const cvx::Image image = loadDump(name, counter);
        ASSERT_EQ(unsigned(2 * w), image.width);
        ASSERT_EQ(unsigned(h), image.height);
        ASSERT_EQ(0, image.format);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 2 * w; ++x)
            {
                const auto& tile = x < w ? left : right;
                // src indexes one tile in the renderer's channels, dst the joined RGBA picture,
                // two tiles wide. For RGB at x 14, y 1, src is (13 + 1) * 3 = 42 and dst is (26 +
                // 14) * 4 = 160.
                const size_t src = static_cast<size_t>((y * w + x % w) * channels);
                const size_t dst = static_cast<size_t>((y * 2 * w + x) * 4);
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(tile[src + c], image.pixels[dst + c])
                        << channels << " ch, x " << x << " y " << y;
                if (channels == 3)
                {
                    ASSERT_EQ(255, image.pixels[dst + 3]);
                }
            }
    }
}

TEST_F(RendererOnDisplay, FloatTilesAreScaledAndRounded)
{
    cvx::gl::ScreenRenderer renderer;
    renderer.setDump("float", folder.string(), true);
    renderer.init(run, 2, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // The alphas 9 and 0 must both come out as 255, which shows that they are ignored. 0.25 gives
    // 63.75 + 0.5 = 64.25 and so 64; 0.75 gives 191.75 and so 191.
    const float pixels[8] = {1.0f, 0.5f, 0.0f, 9.0f, 0.25f, 0.75f, 1.0f, 0.0f};
    renderer.updateTileFloat(0, 0, pixels, 255.0f);
    const uint64_t counter = cvx::gl::ScreenRenderer::dumpCounter();
    renderer.render(64, 64);
    const cvx::Image image = loadDump("float", counter);
    const std::vector<uint8_t> expected = {255, 128, 0, 255, 64, 191, 255, 255};
    EXPECT_EQ(expected, image.pixels);
}

TEST_F(RendererOnDisplay, WithoutDumpingNothingIsKept)
{
    cvx::gl::ScreenRenderer renderer;
    renderer.init(run, 4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    const auto tile = pattern(4, 4, 4, 3);
    renderer.updateTile(0, 0, tile.data());
    renderer.render(64, 64);
    // init zeroes bytePixels, and a tile's bytes reach it only through the copy made for dumping.
    for (uint8_t b : renderer.bytePixels)
        ASSERT_EQ(0, b);
}

// The window's pixels as the last frame left them, bottom row first, RGB.
std::vector<uint8_t> readWindow(int w, int h)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 3));
    // Callers index rows of exactly w * 3 bytes; the default alignment of 4 could add padding
    // between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A window manager grants its size after the test took the window's: every frame covers the
// letterbox of the window's size at the time, whatever size the test still passes.
TEST_F(RendererOnDisplay, FramesFollowTheWindowsSizeNotTheSizeTakenAtTheStart)
{
    const int tw = 16, th = 9;
    cvx::gl::ScreenRenderer renderer;
    renderer.init(run, tw, th, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // A single colour makes the check independent of filtering and row order: a pixel is red
    // inside the letterbox and black outside.
    const std::vector<uint8_t> red = [&]
    {
        std::vector<uint8_t> tile(static_cast<size_t>(tw * th * 3), 0);
        for (size_t i = 0; i < tile.size(); i += 3)
            tile[i] = 255;
        return tile;
    }();
    renderer.updateTile(0, 0, red.data());
    renderer.render(320, 240);
    ASSERT_TRUE(context->swapBuffers());

    // Wider, narrower, larger and back to the size given, each between two frames, which are
    // swapped as a test's are.
    const std::pair<int, int> sizes[] = {{640, 240}, {160, 240}, {800, 600}, {320, 240}};
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_TRUE(context->resize(w, h));
        // 320 x 240 is passed each time, while the expected letterbox comes from the real size:
        // for 640 x 240 it is 426 x 240 at x 106.
        renderer.render(320, 240);
        const cvx::gl::Viewport v = cvx::gl::ScreenRenderer::letterbox(w, h, tw, th);
        // Read before the swap, after which the back buffer's contents are undefined.
        const std::vector<uint8_t> pixels = readWindow(w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The viewport and glReadPixels both count y from the bottom, so neither side is
                // flipped.
                const bool inside = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
                const uint8_t* p = &pixels[static_cast<size_t>((y * w + x) * 3)];
                const bool asExpected = p[0] == (inside ? 255 : 0) && p[1] == 0 && p[2] == 0;
                // Only the first five wrong pixels are printed; the rest are just counted.
                if (!asExpected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
                                  << "," << int(p[2]) << (inside ? ", inside " : ", outside ")
                                  << "the letterbox " << v.width << "x" << v.height << " at " << v.x << ","
                                  << v.y;
            }
        EXPECT_EQ(0, wrong) << "pixels off the letterbox";
        ASSERT_TRUE(context->swapBuffers());
    }
}

TEST_F(RendererOnDisplay, MissingShaderFolderThrowsFileNotFound)
{
    QXE::RunContext nowhere("/nonexistent/", "", nullptr);
    cvx::gl::ScreenRenderer renderer;
    try
    {
        // init has created the buffer and the texture by the time it throws, so the renderer's
        // destructor runs on a partly initialised object here.
        renderer.init(nowhere, 4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // A result of 0 means that the message starts with this text.
        EXPECT_EQ(0u, std::string(e.what()).find("File not found: "));
    }
}

} // namespace
