#pragma once

// The layout the scene targets write an input into: a scene XML at the read folder's top and the
// files of one small scene below "scene/", under the names the seeds' lists refer to.

#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "engine/hooks/PlainFactories.h"
#include "engine/scene/SceneHandler.h"
#include "tools/fuzz/FuzzInput.h"

#include <string>
#include <vector>

namespace corvane::fuzz
{

inline const std::vector<std::string>& sceneFileNames()
{
    static const std::vector<std::string> names = {
        "scene.xml",
        "scene/actors.txt",
        "scene/animations/xCam_control_active_index_track",
        "scene/animations/cam0_position_track",
        "scene/animations/cam0_orientation_track",
        "scene/meshes/m",
        "scene/materials/mat",
        "scene/materials/mat.cfg",
        "scene/lights/l",
        "scene/emitters/e",
        "scene/animations/n_position_track",
        "scene/animations/n_orientation_track",
        "scene/rooms.txt",
        "scene/portals.txt",
        "scene/envmaps.txt",
        "scene/cubelinks.txt",
        "scene/cubemap_colors.txt",
        "scene/lights.txt",
        "scene/meshes/lod/m",
        "scene/animations/cam0Shape_fov_track",
        "scene/animations/t",
    };
    return names;
}

// Writes the input as the scene folder; returns the folder.
inline std::string writeSceneFolder(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = scratchFolder() + "/scene-root";
    writeParts(data, size, folder, sceneFileNames());
    return folder;
}

// A run of the target's own that reads below folder, as a tool makes one.
struct FuzzRun
{
    explicit FuzzRun(const std::string& folder) : run(folder, folder, nullptr), files(run) {}

    QXE::RunContext run;
    QXE::RunFolder files;
};

// A handler whose textures and geometries stay on the host, reading below folder.
class PlainSceneHandler : private FuzzRun, public QXE::SceneHandler
{
public:
    explicit PlainSceneHandler(const std::string& folder) : FuzzRun(folder)
    {
        QXE::SceneHandler::files = FuzzRun::files;
    }

    QXE::TextureFactory* getTextureFactory() override { return &factories; }
    QXE::MeshFactory* getMeshFactory() override { return &factories; }

private:
    QXE::PlainFactories factories;
};

} // namespace corvane::fuzz
