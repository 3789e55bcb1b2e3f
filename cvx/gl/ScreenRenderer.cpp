/*
 * Draws a grid of pixel tiles, held in one texture, into the current window with its aspect ratio
 * kept and black bars around it. The constructor needs a current OpenGL context; init then creates
 * the quad, texture and shaders, and tile updates and render follow. Tiles go straight to the
 * texture. With dumping on, byte tiles are also copied into bytePixels, and for byte pictures
 * render saves that copy, not the window, as a PNG after drawing. The file counter is shared by
 * the renderers.
 */
#include "cvx/gl/ScreenRenderer.h"

#include "cvx/gl/Exception.h"
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"

#include <GL/glx.h>
#include <cstdio>
#include <cstring>

namespace cvx::gl
{

namespace
{
// Two triangles over the whole viewport: x, y, z, u, v. Texture row 0 is at the top.
const float kQuad[6 * 5] = {
    -1, -1, 0, 0, 1, //
    1,  -1, 0, 1, 1, //
    1,  1,  0, 1, 0, //
    1,  1,  0, 1, 0, //
    -1, 1,  0, 0, 0, //
    -1, -1, 0, 0, 1, //
};

struct Size
{
    int width, height;
};

// A window manager may resize the window after the test took its size, so a frame is drawn into
// the window's size now; where no GLX window is current (another windowing system), the size given.
Size drawableSize(int width, int height)
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || drawable == None)
        return {width, height};
    unsigned int currentWidth = 0;
    unsigned int currentHeight = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &currentWidth);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &currentHeight);
    if (currentWidth == 0 || currentHeight == 0)
        return {width, height};
    return {static_cast<int>(currentWidth), static_cast<int>(currentHeight)};
}
} // namespace

ScreenRenderer::ScreenRenderer()
{
    // The other methods call functions whose pointers glewInit loads, so a context must be current
    // here. The flag has GLEW load entry points even where the driver does not list them as
    // extensions.
    glewExperimental = GL_TRUE;
    glewInit();
    // glewInit may leave an error queued on core contexts; it is not ours.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

// The context must still be current, since the names are deleted through it. A name of 0 was never
// created.
ScreenRenderer::~ScreenRenderer()
{
    if (vertexBuffer)
        glDeleteBuffers(1, &vertexBuffer);
    if (texture)
        glDeleteTextures(1, &texture);
    if (shaders)
        shaders->release();
}

void ScreenRenderer::setDump(std::string name, std::string folder, bool enabled)
{
    dumpName = std::move(name);
    dumpFolder = std::move(folder);
    dumpEnabled = enabled;
}

void ScreenRenderer::init(QXE::RunContext& run, int tileW, int tileH, int countX, int countY, int format,
                          int type)
{
    vertexStride = 20;
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    tileWidth = tileW;
    tileHeight = tileH;
    tilesX = countX;
    tilesY = countY;
    pixelFormat = static_cast<GLenum>(format);
    pixelType = static_cast<GLenum>(type);
    textureWidth = tileWidth * tilesX;
    textureHeight = tileHeight * tilesY;

    const size_t pixelCount = static_cast<size_t>(textureWidth) * static_cast<size_t>(textureHeight);
    floatPixels.assign(pixelCount * 4, 0.0f);
    bytePixels.assign(pixelCount * 4, 0);
    stagingPixels.assign(pixelCount * 4, 0);

    glGenTextures(1, &texture);
    CVX_GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    CVX_GL_CHECK();
    // The default minifying filter expects mipmaps; without them the texture would be incomplete
    // and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    CVX_GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    CVX_GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    CVX_GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    CVX_GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, 0);

    shaders = std::make_unique<Shaders>();
    shaders->build(run, "src_gl/common/common/fsq.vs", "src_gl/common/common/fsq.fs");

    glUseProgram(shaders->program);
    positionLocation = glGetAttribLocation(shaders->program, "in_Position");
    CVX_GL_CHECK();
    texCoordLocation = glGetAttribLocation(shaders->program, "in_TexCoord");
    CVX_GL_CHECK();
    samplerLocation = glGetUniformLocation(shaders->program, "tex");
    CVX_GL_CHECK();
    glUseProgram(0);

    // Creates the texture's storage from the zeroed pixels. updateTile replaces parts of an
    // existing image, so this has to come before the first tile.
    uploadTexture();
}

// Replaces the whole texture from the CPU-side picture that matches pixelType. For a type other
// than float or unsigned byte, data stays null and OpenGL allocates the storage without filling
// it.
void ScreenRenderer::uploadTexture()
{
    const void* data = nullptr;
    if (pixelType == GL_FLOAT)
        data = floatPixels.data();
    else if (pixelType == GL_UNSIGNED_BYTE)
        data = bytePixels.data();
    // Rows are tightly packed: RGB rows need not be 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    CVX_GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    CVX_GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(pixelFormat), textureWidth, textureHeight, 0,
                 pixelFormat, pixelType, data);
    CVX_GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, 0);
    CVX_GL_CHECK();
}

// Copies a tile to its place in bytePixels. In an RGB picture 26 pixels wide a row is 78 bytes, so
// row 1 of the 13 pixel wide tile (1, 0) starts at byte 78 + 39 = 117.
void ScreenRenderer::storeTile(int tileX, int tileY, const uint8_t* pixels, int sourceChannels)
{
    const int bpp = channels();
    const size_t rowBytes = static_cast<size_t>(textureWidth) * bpp;
    for (int r = 0; r < tileHeight; ++r)
    {
        uint8_t* dst = bytePixels.data() + static_cast<size_t>(tileY * tileHeight + r) * rowBytes +
                       static_cast<size_t>(tileX * tileWidth) * bpp;
        const uint8_t* src = pixels + static_cast<size_t>(r) * tileWidth * sourceChannels;
        // Equal layouts allow whole rows to be copied. Otherwise the first bpp bytes of each pixel
        // are taken, which drops the alpha of an RGBA source.
        if (sourceChannels == bpp)
            std::memcpy(dst, src, static_cast<size_t>(tileWidth) * bpp);
        else
            for (int c = 0; c < tileWidth; ++c)
                std::memcpy(dst + c * bpp, src + c * sourceChannels, static_cast<size_t>(bpp));
    }
}

// pixels holds one whole tile, tightly packed in the renderer's own format and type. A tile sent
// before dumping was enabled is not copied for the dump.
void ScreenRenderer::updateTile(int tileX, int tileY, const void* pixels)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, tileX * tileWidth, tileY * tileHeight, tileWidth, tileHeight,
                    pixelFormat, pixelType, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    CVX_GL_CHECK();
    if (dumpEnabled && pixelType == GL_UNSIGNED_BYTE)
        storeTile(tileX, tileY, static_cast<const uint8_t*>(pixels), channels());
}

// Turns four floats a pixel into RGBA bytes and uploads those. The source's fourth value is
// ignored. Nothing is clamped, so scale * value has to stay within 0 to 255.
void ScreenRenderer::updateTileFloat(int tileX, int tileY, const float* pixels, float scale)
{
    const size_t count = static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight);
    for (size_t i = 0; i < count; ++i)
    {
        // Adding 0.5 before the cut to int rounds to nearest: with scale 255, 0.5 gives 128.0 and
        // so 128, 0.75 gives 191.75 and so 191.
        for (int c = 0; c < 3; ++c)
            stagingPixels[i * 4 + c] =
                static_cast<uint8_t>(static_cast<int>(scale * pixels[i * 4 + c] + 0.5f));
        stagingPixels[i * 4 + 3] = 255;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, tileX * tileWidth, tileY * tileHeight, tileWidth, tileHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, stagingPixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    CVX_GL_CHECK();
    if (dumpEnabled && pixelType == GL_UNSIGNED_BYTE)
        storeTile(tileX, tileY, stagingPixels.data(), 4);
}

// Fits the picture into w x h and centres it, cutting off fractions. A square picture in 1920 x
// 1080 takes the first branch: width 1080, x = (1920 - 1080) / 2 = 420. A 1280 x 720 picture in
// 800 x 600 takes the second: height 450, y = (600 - 450) / 2 = 75. h and textureH are divisors
// and must not be 0.
Viewport ScreenRenderer::letterbox(int w, int h, int textureW, int textureH)
{
    const float aspect = static_cast<float>(textureW) / static_cast<float>(textureH);
    const float screenAspect = static_cast<float>(w) / static_cast<float>(h);
    if (screenAspect >= aspect)
        return {static_cast<int>((w - h * aspect) * 0.5f), 0, static_cast<int>(h * aspect), h};
    return {0, static_cast<int>((h - w / aspect) * 0.5f), w, static_cast<int>(w / aspect)};
}

void ScreenRenderer::render(int width, int height)
{
    const Size window = drawableSize(width, height);
    // glClear ignores the viewport, so the bars around the picture turn black too.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    CVX_GL_CHECK();
    glClear(GL_COLOR_BUFFER_BIT);
    CVX_GL_CHECK();
    glViewport(0, 0, window.width, window.height);
    CVX_GL_CHECK();
    const Viewport v = letterbox(window.width, window.height, textureWidth, textureHeight);
    glViewport(v.x, v.y, v.width, v.height);
    CVX_GL_CHECK();

    glUseProgram(shaders->program);
    glActiveTexture(GL_TEXTURE0);
    CVX_GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    CVX_GL_CHECK();
    glUniform1i(samplerLocation, 0);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    const auto position = static_cast<GLuint>(positionLocation);
    const auto texCoord = static_cast<GLuint>(texCoordLocation);
    // The last arguments are byte offsets into vertexBuffer: the texture coordinate follows the
    // position's three floats, 12 bytes in, and a vertex of five floats gives the stride of 20.
    glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, vertexStride, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, vertexStride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(texCoord);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(texCoord);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();

    if (dumpEnabled)
        dumpFrame();
}

uint64_t& ScreenRenderer::dumpCounter()
{
    static uint64_t counter = 0;
    return counter;
}

// Pads the counter to at least four digits, 7 to 0007; larger numbers keep all their digits.
std::string ScreenRenderer::dumpFileName(const std::string& folder, const std::string& name, uint64_t counter)
{
    char number[32];
    std::snprintf(number, sizeof number, "%04llu", static_cast<unsigned long long>(counter));
    return folder + "/" + name + "_" + number + ".png";
}

void ScreenRenderer::dumpFrame()
{
    Image image(static_cast<unsigned>(textureWidth), static_cast<unsigned>(textureHeight), 0);
    const size_t count = static_cast<size_t>(textureWidth) * static_cast<size_t>(textureHeight);
    const int bpp = channels();
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t* dst = image.pixels.data() + i * 4;
        if (pixelType == GL_UNSIGNED_BYTE)
        {
            std::memcpy(dst, bytePixels.data() + i * bpp, static_cast<size_t>(bpp));
            if (bpp == 3)
                dst[3] = 255;
        }
        else
        {
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>(static_cast<int>(floatPixels[i * bpp + c] * 255.0f));
            dst[3] = 255;
        }
    }
    PNG::save(image, dumpFileName(dumpFolder, dumpName, dumpCounter()), false);
    // Reached only when save did not throw, so a failed save leaves the number for the next frame.
    ++dumpCounter();
}

} // namespace cvx::gl
