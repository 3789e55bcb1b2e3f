// The engine's mesh files as a scene load reads them: the geometry with its stored level of
// detail (or the one computed and written when that file is missing or does not fit) and the
// level-of-detail mesh beside it.
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/mesh";
    corvane::fuzz::writeParts(data, size, folder, {"meshes/m", "meshes/m.lod", "meshes/lod/m"});
    corvane::fuzz::PlainSceneHandler handler(folder);
    QXE::Actor actor("xActor_fuzz");
    try
    {
        handler.loadMesh("meshes/m", nullptr, &actor);
        handler.loadMesh("meshes/lod/m", nullptr, nullptr);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
