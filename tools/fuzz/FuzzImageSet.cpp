// Pictures made of several files: an ASTC picture with its further levels, a cube map of six
// faces and a numbered sequence. The input's parts are the files, in the order of the names below.
#include "engine/files/File.h"
#include "engine/files/Image.h"
#include "engine/files/RunContext.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> names = {
        "cube_8515.png",     "cube_8516.png",     "cube_8517.png",     "cube_8518.png",
        "cube_8519.png",     "cube_851a.png",     "seq_0001.png",      "seq_0002.png",
        "seq_0003.pvr",      "levels.astc",       "levels_mip_1.astc", "levels_mip_2.astc",
        "levels_mip_3.astc", "levels_mip_4.astc", "levels_mip_5.astc", "levels_mip_6.astc",
        "levels_mip_7.astc", "levels_mip_8.astc", "levels_mip_9.astc",
    };
    const std::string folder = corvane::fuzz::scratchFolder() + "/images";
    corvane::fuzz::writeParts(data, size, folder, names);
    QXE::RunContext run(folder, "", nullptr);
    const QXE::RunFolder place(run);
    {
        QXE::Image cube;
        cube.loadCubeMap(place, "cube");
    }
    {
        QXE::Image sequence;
        sequence.loadLayerSequence(place, "seq");
    }
    {
        QXE::Image array;
        array.loadArray(place, "seq");
    }
    {
        QXE::Image levels;
        levels.load(place, "levels.astc");
    }
    return 0;
}
