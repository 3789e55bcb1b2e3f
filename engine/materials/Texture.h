#pragma once

#include "engine/files/Image.h"

#include <memory>
#include <string>

namespace QXE
{

// A picture handed to the application, which wraps it in its own subclass. The engine sets the
// sampling options and calls commit; what a commit does is the application's.
class Texture
{
public:
    // The texture takes the image.
    Texture(std::unique_ptr<Image> picture, bool flag);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual int reservedStatusA() = 0;
    virtual int commit() = 0;
    virtual int releaseImage() = 0;
    virtual int reservedStatusB() = 0;
    virtual int reservedStatusC() = 0;

    std::string name;
    std::unique_ptr<Image> image;
    int kind = 0;
    int width = 0;
    int height = 0;
    int samplingCodes[3] = {2, 2, 2};
    bool srgb = false;
    bool anisotropic = false;
};

} // namespace QXE
