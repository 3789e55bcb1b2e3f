#pragma once

#include "CLQXETexture.h"
#include "engine/MeshFactory.h"
#include "engine/SceneHandler.h"

namespace cvx
{

// The engine's handler for the path tracer: plain geometries and textures that stay on the host.
class CLQXESceneHandler : public QXE::SceneHandler
{
public:
    class CVXMeshFactory : public QXE::MeshFactory
    {
    public:
        std::unique_ptr<QXE::Mesh3> create(const std::string& name) override;
    };

    void onLoadFinished() override;
    QXE::TextureFactory* getTextureFactory() override;
    QXE::MeshFactory* getMeshFactory() override;
    ~CLQXESceneHandler() override;

    CLTextureFactory textureFactory;
    CVXMeshFactory meshFactory;
};

} // namespace cvx
