/*
 * Finds or loads the mesh a scene names by relative path, so that actors naming the same file
 * share one geometry. Loaded geometries are searched first and the disk second, with
 * primaryMeshPath before dataPath, and null comes back for a refused, absent or unreadable mesh.
 */
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "engine/graph/MeshFile.h"
#include "engine/scene/SceneHandler.h"
#include "engine/scene/ScenePath.h"

namespace QXE
{

namespace
{

Mesh3* cached(std::vector<std::unique_ptr<Mesh3>>& geometries, const std::string& name)
{
    for (const std::unique_ptr<Mesh3>& g : geometries)
        if (g->name == name)
        {
            ++g->useCount;
            return g.get();
        }
    return nullptr;
}

} // namespace

Mesh3* SceneHandler::loadMesh(const std::string& path, Node*, Actor* actor)
{
    if (!staysInFolder(path))
    {
        note("mesh %s leaves the scene folder; not loaded", path.c_str());
        return nullptr;
    }
    if (!primaryMeshPath.empty())
        if (Mesh3* g = cached(meshGeometries, primaryMeshPath + path))
            return g;
    if (Mesh3* g = cached(meshGeometries, dataPath + path))
        return g;

    std::string fileName = primaryMeshPath + path;
    if (!File::exists(files, fileName))
    {
        fileName = dataPath + path;
        // A missing level-of-detail mesh is normal: no note.
        if (!File::exists(files, fileName))
            return nullptr;
    }
    AssetFile file(files, fileName);
    std::unique_ptr<Mesh3> geometry = getMeshFactory()->create(fileName);
    std::string fault;
    if (!readMeshFile(*this, *geometry, actor, file, fault))
    {
        note("mesh %s: %s; not loaded", fileName.c_str(), fault.c_str());
        return nullptr;
    }
    file.close();
    // Filed only after a full read, so a failed mesh dies with its unique_ptr and no later lookup
    // finds it. The returned pointer stays valid when the vector grows, because only the owning
    // pointers move.
    meshGeometries.push_back(std::move(geometry));
    return meshGeometries.back().get();
}

} // namespace QXE
