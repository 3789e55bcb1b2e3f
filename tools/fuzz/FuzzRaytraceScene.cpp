// The path tracer's scene load and its bridge on a whole scene folder: the load as the plug-in
// makes it, the triangle numbering of the traced meshes, the skinning tables, the per-frame
// matrices and the camera at a few times.
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceScene.h"
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const corvane::fuzz::FuzzRun reader(corvane::fuzz::writeSceneFolder(data, size));
    cvx::CLQXESceneHandler handler;
    handler.files = reader.files;
    try
    {
        if (cvx::loadScene(handler, "scene.xml") != 0)
            return 0;
        RaytraceSceneData scene;
        collectSceneMeshes(handler, scene);
        std::vector<float> weights;
        std::vector<std::int32_t> joints;
        appendSkinningValues(scene, weights, joints);
        std::vector<float> jointMatrices;
        std::vector<float> rigidTransforms;
        for (std::uint32_t t : {0u, 40u, 2500u, 61000u})
        {
            animateSceneMeshes(handler, scene, t, jointMatrices, rigidTransforms);
            QXE::Matrix4x4 world;
            float fov = 0.0f;
            QXE::Vector3D focus;
            handler.evaluateCamera(t, world, fov, focus);
            RaytraceCamera camera;
            poseCamera(camera, world, fov, 16.0f / 9.0f);
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
