/*
 * Loads a PNG from the run's read folder and returns a screen renderer of the picture's size that
 * already holds its pixels.
 */
#include "cvx/gl/PictureRenderer.h"

#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"

#include <stdexcept>

namespace cvx::gl
{

namespace
{
int imageFormatOf(int pixelFormat)
{
    if (pixelFormat == GL_RGBA)
        return Image::RGBA;
    if (pixelFormat == GL_RGB)
        return Image::RGB;
    throw std::invalid_argument("makePictureRenderer: pixel format must be GL_RGB or GL_RGBA");
}
} // namespace

std::unique_ptr<ScreenRenderer> makePictureRenderer(QXE::RunContext& run, const std::string& pictureName,
                                                    int pixelFormat, const std::string& dumpName,
                                                    const std::string& dumpFolder)
{
    // Done before the load, so an unsupported pixel format throws without reading the file.
    const int wanted = imageFormatOf(pixelFormat);
    Image picture = PNG::load(run, run.readFolder(), pictureName, false);
    // Pixels are not converted: an RGB file asked for as GL_RGBA is refused.
    if (picture.format != wanted)
        throw std::runtime_error("Unsupported picture format: " + pictureName + " must be an 8-bit " +
                                 (wanted == Image::RGBA ? "RGBA" : "RGB") + " PNG");

    auto renderer = std::make_unique<ScreenRenderer>();
    renderer->setDump(dumpName, dumpFolder, false);
    // One column and one row make the whole picture a single tile, which the update at 0, 0 then
    // fills.
    renderer->init(run, static_cast<int>(picture.width), static_cast<int>(picture.height), 1, 1, pixelFormat,
                   GL_UNSIGNED_BYTE);
    renderer->updateTile(0, 0, picture.pixels.data());
    return renderer;
}

} // namespace cvx::gl
