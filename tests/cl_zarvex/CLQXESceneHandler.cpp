#include "CLQXESceneHandler.h"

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

} // namespace cvx
