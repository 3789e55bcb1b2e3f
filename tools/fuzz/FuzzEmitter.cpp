// The engine's emitter files, with the rate track an emitter may name, then the emitter run for a
// few updates.
#include "engine/emitters/AnimatedEmitter.h"
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/emitter";
    corvane::fuzz::writeParts(data, size, folder, {"emitters/e", "animations/t"});
    corvane::fuzz::PlainSceneHandler handler(folder);
    QXE::Node root("root", QXE::PLAIN_NODE, nullptr, nullptr);
    try
    {
        if (QXE::AnimatedEmitter* emitter = handler.loadEmitter("e", &root, nullptr))
            for (std::uint32_t t : {0u, 40u, 80u, 2500u, 61000u})
                emitter->update(t);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
