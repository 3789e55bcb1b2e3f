#pragma once

#include "engine/files/File.h"
#include "engine/materials/Texture.h"

#include <memory>
#include <string>

namespace QXE
{

// Where the engine's pictures become the application's textures.
class TextureFactory
{
public:
    enum Flags : unsigned
    {
        NEAREST_SAMPLING = 0x08,
        SRGB = 0x20,
        ANISOTROPIC = 0x40
    };

    virtual ~TextureFactory();
    // A texture built on the image, which it takes.
    virtual std::unique_ptr<Texture> create(std::unique_ptr<Image> image, bool flag) = 0;

    // kind: Image::SINGLE, SEQUENCE, CUBE_MAP or ARRAY, below the place. None when the picture does
    // not load.
    std::unique_ptr<Texture> loadTexture(const RunFolder& place, int kind, const std::string& path,
                                         unsigned flags);
};

} // namespace QXE
