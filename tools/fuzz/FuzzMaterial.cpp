// The engine's material files and their ".cfg" files, with the track and picture a material may
// name and the fallback material a missing one reads.
#include "tools/fuzz/SceneInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder() + "/material";
    corvane::fuzz::writeParts(data, size, folder,
                              {"materials/mat", "materials/mat.cfg", "animations/t", "images_/tex.png",
                               "materials/missing_mat", "materials/missing_mat.cfg"});
    corvane::fuzz::PlainSceneHandler handler(folder);
    try
    {
        handler.getMaterial("mat");
        handler.getMaterial("absent");
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
