// The engine's light files, with the track a light may name, under an actor's root, then the
// light animated at a few times.
#include "engine/graph/AnimationContext.h"
#include "engine/graph/Light.h"
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/light";
    corvane::fuzz::writeParts(data, size, folder, {"lights/l", "animations/t"});
    corvane::fuzz::PlainSceneHandler handler(folder);
    QXE::Actor actor("xActor_fuzz");
    actor.root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, &actor);
    try
    {
        if (QXE::Light* light = handler.loadLightFile("l", actor.root.get(), &actor))
        {
            if (light->glow)
                handler.addGlowMesh(*light, actor);
            for (std::int32_t t : {0, 40, 2500, 61000})
            {
                QXE::AnimationContext context;
                context.timeMs = t;
                actor.root->animate(false, context);
            }
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
