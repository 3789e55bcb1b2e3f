#pragma once

#include "cvx/gl/ScreenRenderer.h"

#include <memory>
#include <string>

namespace cvx::gl
{

// A renderer showing one picture of the run's read folder as its single tile, the fixed frame a test
// draws while it runs. pixelFormat is GL_RGB or GL_RGBA with 8 bits a channel; a picture of any
// other layout raises std::runtime_error naming the file, since the renderer would read past its
// pixels. Dumping (under dumpName in dumpFolder) stays off. The picture's pixels are freed once
// the texture holds them.
std::unique_ptr<ScreenRenderer> makePictureRenderer(QXE::RunContext& run, const std::string& pictureName,
                                                    int pixelFormat, const std::string& dumpName,
                                                    const std::string& dumpFolder);

} // namespace cvx::gl
