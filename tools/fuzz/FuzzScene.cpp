// A whole scene folder as an application loads and plays it: the scene XML, its lists, tracks,
// meshes, materials, lights and emitters through Process_Load, then animate at a few times.
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    corvane::fuzz::PlainSceneHandler handler(corvane::fuzz::writeSceneFolder(data, size));
    try
    {
        if (handler.Process_Load(QXE::SceneHandler::fullJointPalette, "scene.xml") != 0)
            return 0;
        for (std::uint32_t t : {0u, 40u, 2500u, 61000u})
        {
            handler.animationTime = t;
            handler.animate();
        }
    }
    catch (const std::exception&)
    {
        // A missing actors.txt or a room graph naming a missing portal ends the load this way.
    }
    return 0;
}
