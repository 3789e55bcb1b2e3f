#pragma once

#include "engine/graph/MeshFactory.h"
#include "engine/scene/SceneHandler.h"
#include "tests/cl_zarvex/CLQXETexture.h"

#include <string>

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

// The path tracer's load of a scene file below the engine's read folder: no material textures,
// the depth convention 2, 1, 0, 1, "ETC1" compression and the full joint palette. The engine's
// status: 0 when the scene loaded.
int loadScene(CLQXESceneHandler& handler, const std::string& sceneFile);

} // namespace cvx
