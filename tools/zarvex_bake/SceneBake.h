#pragma once

#include "engine/files/RunContext.h"
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceScene.h"
#include "tools/zarvex_bake/DataCheck.h"
#include "tools/zarvex_bake/Procedural.h"

#include <cstdint>
#include <string>

// The path tracer's data set from its scene: the scene is loaded through the plug-in's own handler
// and counted with the plug-in's own code, so the files number the triangles as the plug-in does.
namespace zarvex
{

// The scene file below an engine read folder, loaded as the path tracer loads it.
class BakeScene
{
public:
    // Throws std::runtime_error when the engine does not load the scene.
    BakeScene(const std::string& readFolder, const std::string& sceneFile);
    ~BakeScene();
    BakeScene(const BakeScene&) = delete;
    BakeScene& operator=(const BakeScene&) = delete;

    DataCounts counts() const;

    // The tool's own run, which reads the scene.
    QXE::RunContext run;
    cvx::CLQXESceneHandler handler;
    RaytraceSceneData data;
};

// The static triangles in world space: the generated ones first, then the counted room and sky
// meshes of the scene.
TriangleSoup staticTriangles(const BakeScene& scene);

// The dynamic triangles in group order: their object-space corners, and the same posed at t ms.
TriangleSoup dynamicObjectTriangles(const BakeScene& scene);
TriangleSoup dynamicPosedTriangles(BakeScene& scene, std::uint32_t t);

// The 25 data files into the folder; throws std::runtime_error naming a file it cannot write.
void bakeDataFolder(BakeScene& scene, const std::string& folder);

// Every triangle, the dynamic ones posed at t ms, as a Wavefront OBJ file.
void writeObj(BakeScene& scene, std::uint32_t t, const std::string& path);

} // namespace zarvex
