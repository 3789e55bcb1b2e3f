#pragma once

#include "engine/materials/TextureFactory.h"

#include <memory>

namespace cvx
{

// The path tracer takes its pictures from its data files: the engine's textures stay on the host
// and are never uploaded.
class CLQXETexture : public QXE::Texture
{
public:
    CLQXETexture(std::unique_ptr<QXE::Image> picture, bool flag);
    ~CLQXETexture() override;

    int reservedStatusA() override;
    int commit() override;
    // Drops the picture.
    int releaseImage() override;
    int reservedStatusB() override;
    int reservedStatusC() override;
};

class CLTextureFactory : public QXE::TextureFactory
{
public:
    std::unique_ptr<QXE::Texture> create(std::unique_ptr<QXE::Image> image, bool flag) override;
};

} // namespace cvx
