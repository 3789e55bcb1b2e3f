// The scene settings XML as a scene load reads it first.
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder();
    corvane::fuzz::writeFile(folder + "/settings.xml", data, size);
    corvane::fuzz::PlainSceneHandler handler(folder);
    try
    {
        handler.readSceneSettings("settings.xml");
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
