#include "engine/scene/ScenePath.h"

#include "engine/files/IOException.h"

namespace QXE
{

bool staysInFolder(const std::string& name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return false;
    // Both separators count: a name written on another system may use either.
    std::size_t start = 0;
    while (start <= name.size())
    {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::unique_ptr<AssetFile> openSceneFile(const RunFolder& place, const std::string& path)
{
    try
    {
        if (!File::exists(place, path))
            return nullptr;
        auto file = std::make_unique<AssetFile>(place, path);
        if (file->getError() == 0)
            return file;
    }
    catch (const IOException&)
    {
        // No read folder, gone since the check, or unreadable: the caller goes on without it.
    }
    return nullptr;
}

} // namespace QXE
