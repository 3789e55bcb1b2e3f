/*
 * Gives the engine textures that exist only in host memory. The factory moves each image into a
 * new texture, whose commit uploads nothing, and the picture stays there until releaseImage or the
 * texture's destruction.
 */
#include "tests/cl_zarvex/CLQXETexture.h"

namespace cvx
{

CLQXETexture::CLQXETexture(std::unique_ptr<QXE::Image> picture, bool flag) : Texture(std::move(picture), flag)
{
}

CLQXETexture::~CLQXETexture() = default;

int CLQXETexture::reservedStatusA()
{
    return -1;
}

// Nothing to commit to: -1 tells the engine no upload happened.
int CLQXETexture::commit()
{
    return -1;
}

int CLQXETexture::releaseImage()
{
    image.reset();
    return 0;
}

int CLQXETexture::reservedStatusB()
{
    return -1;
}

int CLQXETexture::reservedStatusC()
{
    return 0;
}

std::unique_ptr<QXE::Texture> CLTextureFactory::create(std::unique_ptr<QXE::Image> image, bool flag)
{
    return std::make_unique<CLQXETexture>(std::move(image), flag);
}

} // namespace cvx
