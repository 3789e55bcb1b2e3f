// The engine's picture readers: each reader on the bytes as they stand, then the input loaded as a
// picture file of each extension the loader tries.
#include "engine/files/File.h"
#include "engine/files/Image.h"
#include "engine/files/ImageFiles.h"
#include "tools/fuzz/FuzzInput.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace files = QXE::imagefiles;
    const files::Bytes bytes{data, size};
    for (auto read : {files::readPvr, files::readPvr3, files::readAstc, files::readRaw, files::readPng})
    {
        QXE::Image image;
        read(image, bytes, "input");
    }

    const std::string folder = corvane::fuzz::scratchFolder() + "/image";
    std::filesystem::create_directories(folder);
    QXE::setReadFolder(folder);
    for (const char* extension : {".pvr", ".astc", ".png", ".raw"})
    {
        const std::string path = folder + "/picture" + extension;
        corvane::fuzz::writeFile(path, data, size);
        QXE::Image image;
        image.load("picture.png");
        std::filesystem::remove(path);
    }
    return 0;
}
