#pragma once

#include "cvx/gl/Shaders.h"

#include <GL/glew.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QXE
{
class RunContext;
}

namespace cvx::gl
{

// The viewport of a letterboxed picture inside a framebuffer.
struct Viewport
{
    int x, y, width, height;
};

// Shows a test's output: one texture filled tile by tile and drawn as a
// letterboxed full-screen quad; optionally saves every drawn frame as PNG.
class ScreenRenderer
{
public:
    ScreenRenderer();
    ~ScreenRenderer();
    ScreenRenderer(const ScreenRenderer&) = delete;
    ScreenRenderer& operator=(const ScreenRenderer&) = delete;

    void setDump(std::string name, std::string folder, bool enabled);
    // The shaders are read below the run's read folder.
    void init(QXE::RunContext& run, int tileWidth, int tileHeight, int tilesX, int tilesY, int pixelFormat,
              int pixelType);
    void updateTile(int tileX, int tileY, const void* pixels);
    void updateTileFloat(int tileX, int tileY, const float* pixels, float scale);
    void uploadTexture();
    // Draws the picture letterboxed into the current GLX window at the size it has now, or into
    // width x height where no GLX window is current.
    void render(int width, int height);

    static Viewport letterbox(int framebufferWidth, int framebufferHeight, int textureWidth,
                              int textureHeight);
    // Frames dumped so far by every renderer of this module.
    static uint64_t& dumpCounter();
    static std::string dumpFileName(const std::string& folder, const std::string& name, uint64_t counter);

    std::string dumpName;
    std::string dumpFolder;
    bool dumpEnabled = false;
    std::unique_ptr<Shaders> shaders;
    int positionLocation = -1;
    int texCoordLocation = -1;
    int samplerLocation = -1;
    GLuint texture = 0;
    GLuint vertexBuffer = 0;
    int vertexStride = 20;
    int tileWidth = 0, tileHeight = 0, tilesX = 0, tilesY = 0;
    int textureWidth = 0, textureHeight = 0;
    GLenum pixelFormat = GL_RGBA;
    GLenum pixelType = GL_UNSIGNED_BYTE;
    std::vector<float> floatPixels;
    // The picture in the renderer's own format (3 or 4 bytes per pixel), tightly packed.
    std::vector<uint8_t> bytePixels;
    std::vector<uint8_t> stagingPixels;

private:
    int channels() const { return pixelFormat == GL_RGB ? 3 : 4; }
    void storeTile(int tileX, int tileY, const uint8_t* pixels, int sourceChannels);
    void dumpFrame();
};

} // namespace cvx::gl
