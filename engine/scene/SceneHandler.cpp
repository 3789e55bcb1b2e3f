/*
 * Gives the scene handler its starting cameras and takes a loaded scene down again in a fixed
 * order. Both cameras begin with the same perspective, and activeCamera, which owns nothing,
 * starts at the free one.
 */
#include "engine/scene/SceneHandler.h"

namespace QXE
{

namespace
{

constexpr float defaultFov = 60.0f;
constexpr unsigned defaultViewport = 512;
constexpr float defaultNear = 0.001f;
constexpr float defaultFar = 100.0f;

std::unique_ptr<Camera> defaultCamera()
{
    auto camera = std::make_unique<Camera>();
    camera->setPerspective(defaultFov, defaultViewport, defaultViewport, defaultNear, defaultFar);
    return camera;
}

} // namespace

// activeCamera is declared after fpsCamera in the class, so the camera exists when its pointer is
// taken.
SceneHandler::SceneHandler()
    : fpsCamera(defaultCamera()),
      // Nothing else creates the camera the tracks drive, so it starts as the free one does.
      trackCamera(defaultCamera()), activeCamera(fpsCamera.get())
{
}

SceneHandler::~SceneHandler()
{
    roomVisibility.clear();
    activeCamera = nullptr;
    fpsCamera.reset();
    trackCamera.reset();
    skyMeshes.clear();
    // Rooms and actors go later, and their meshes still hold plain pointers to these geometries,
    // so no node destructor may follow them.
    meshGeometries.clear();
    rooms.clear();
    portals.clear();
    portalLinks.clear();
    actors.clear();
    materials.clear();
    textures.clear();
    activeCameraTrack.reset();
    for (auto* tracks : {cameraPositionTracks, cameraOrientationTracks, cameraFovTracks, cameraFocusTracks})
        for (int i = 0; i < sceneCameraCount; ++i)
            tracks[i].reset();
    lensFlareMesh.reset();
    videoMaterials.clear();
    envMaps.clear();
}

void SceneHandler::setTextureCompression(const std::string& name)
{
    textureCompression = name == "ETC1to565" || name == "ETC1to888" ? std::string("ETC1") : name;
}

} // namespace QXE
