// The engine's picture readers: each reader on the bytes as they stand, then the input loaded as a
// picture file of each extension the loader tries.
#include "engine/files/File.h"
#include "engine/files/Image.h"
#include "engine/files/ImageFiles.h"
#include "engine/files/RunContext.h"
#include "tools/fuzz/FuzzInput.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace files = QXE::imagefiles;
    const std::string folder = corvane::fuzz::scratchFolder() + "/image";
    std::filesystem::create_directories(folder);
    QXE::RunContext run(folder, "", nullptr);
    const QXE::RunFolder place(run);
    const files::Bytes bytes{data, size};
    for (auto read : {files::readPvr, files::readPvr3, files::readRaw, files::readPng})
    {
        QXE::Image image;
        read(image, bytes, "input");
    }
    {
        QXE::Image image;
        files::readAstc(image, bytes, "input", place);
    }

    for (const char* extension : {".pvr", ".astc", ".png", ".raw"})
    {
        const std::string path = folder + "/picture" + extension;
        corvane::fuzz::writeFile(path, data, size);
        QXE::Image image;
        image.load(place, "picture.png");
        std::filesystem::remove(path);
    }
    return 0;
}
