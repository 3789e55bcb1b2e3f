#pragma once

#include "engine/graph/MeshFactory.h"
#include "engine/materials/Texture.h"
#include "engine/materials/TextureFactory.h"

#include <memory>
#include <string>

namespace QXE
{

// A texture that keeps its image and uploads nothing, as a program without a device needs.
class KeptTexture : public Texture
{
public:
    using Texture::Texture;
    int reservedStatusA() override { return -1; }
    int commit() override { return 0; }
    int releaseImage() override { return 0; }
    int reservedStatusB() override { return -1; }
    int reservedStatusC() override { return 0; }
};

// Kept textures and plain geometries, for programs that load scenes without drawing them.
class PlainFactories : public TextureFactory, public MeshFactory
{
public:
    std::unique_ptr<Texture> create(std::unique_ptr<Image> image, bool flag) override
    {
        return std::make_unique<KeptTexture>(std::move(image), flag);
    }
    std::unique_ptr<Mesh3> create(const std::string& name) override { return std::make_unique<Mesh3>(name); }
};

} // namespace QXE
