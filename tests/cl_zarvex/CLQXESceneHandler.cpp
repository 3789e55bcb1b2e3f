#include "tests/cl_zarvex/CLQXESceneHandler.h"

#include "engine/math/DepthRange.h"

namespace cvx
{

std::unique_ptr<QXE::Mesh3> CLQXESceneHandler::CVXMeshFactory::create(const std::string& name)
{
    return std::make_unique<QXE::Mesh3>(name);
}

void CLQXESceneHandler::onLoadFinished() {}

QXE::TextureFactory* CLQXESceneHandler::getTextureFactory()
{
    return &textureFactory;
}

QXE::MeshFactory* CLQXESceneHandler::getMeshFactory()
{
    return &meshFactory;
}

CLQXESceneHandler::~CLQXESceneHandler() = default;

int loadScene(CLQXESceneHandler& handler, const std::string& sceneFile)
{
    // The path tracer takes its pictures from the data files.
    handler.loadTextures = false;
    QXE::depthRangeScale = 2.0f;
    QXE::depthRangeDivisor = 1.0f;
    QXE::depthRangeOffset = 0.0f;
    QXE::depthRangeBias = 1.0f;
    handler.setTextureCompression("ETC1");
    // Above the engine's small-palette limit: skinned geometry stays whole.
    constexpr unsigned jointLimit = 1024;
    return handler.Process_Load(jointLimit, sceneFile);
}

} // namespace cvx
