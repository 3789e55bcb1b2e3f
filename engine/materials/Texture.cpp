/*
 * Takes ownership of an image and copies out its name, kind and size; a null image leaves the
 * defaults.
 */
#include "engine/materials/Texture.h"

#include <utility>

namespace QXE
{

Texture::Texture(std::unique_ptr<Image> picture, bool) : image(std::move(picture))
{
    if (!image)
        return;
    name = image->name;
    kind = image->kind >= 1 && image->kind <= 5 ? image->kind : 0;
    width = static_cast<int>(image->width);
    height = static_cast<int>(image->height);
}

Texture::~Texture() = default;

} // namespace QXE
