/*
 * Turns a picture on disk into a texture. loadTexture reads the image with the loader for its
 * kind, hands it to the subclass's create, then applies the sampling flags and commits. A failed
 * load or a null from create ends the sequence with a null result.
 */
#include "engine/materials/TextureFactory.h"

#include <utility>

namespace QXE
{

namespace
{

bool loadByKind(const RunFolder& place, Image& image, int kind, const std::string& path)
{
    switch (kind)
    {
    case Image::SINGLE:
        return image.load(place, path);
    case Image::CUBE_MAP:
        return image.loadCubeMap(place, path);
    case Image::SEQUENCE:
        return image.loadLayerSequence(place, path) != 0;
    case Image::ARRAY:
        return image.loadArray(place, path) != 0;
    default:
        return false;
    }
}

} // namespace

TextureFactory::~TextureFactory() = default;

std::unique_ptr<Texture> TextureFactory::loadTexture(const RunFolder& place, int kind,
                                                     const std::string& path, unsigned flags)
{
    auto image = std::make_unique<Image>();
    if (!loadByKind(place, *image, kind, path))
        return nullptr;
    std::unique_ptr<Texture> texture = create(std::move(image), true);
    if (!texture)
        return nullptr;
    const int sampling = (flags & NEAREST_SAMPLING) ? 1 : 2;
    for (int& code : texture->samplingCodes)
        code = sampling;
    texture->srgb = (flags & SRGB) != 0;
    texture->anisotropic = (flags & ANISOTROPIC) != 0;
    // Comes after the settings above so that commit can act on them.
    texture->commit();
    return texture;
}

} // namespace QXE
