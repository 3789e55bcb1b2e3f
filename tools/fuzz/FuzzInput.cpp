/*
 * Gives fuzz targets real files to read from a single input. The scratch folder is created on
 * first request, shared by later calls in the process and removed at normal exit. Splitting an
 * input empties the target's subfolder first, then cuts the bytes at each separator and writes the
 * pieces in name order.
 */
#include "tools/fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvane::fuzz
{

namespace
{

void removeScratch()
{
    // With an error code, a failed removal does not throw during exit.
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

} // namespace

std::string scratchFolder()
{
    static const std::string folder = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        // mkdtemp has replaced the X characters in place, so pattern now holds the real folder
        // name.
        return pattern;
    }();
    // Registered once the folder's text exists, so it is removed before that text is destroyed.
    static const bool removedAtExit = std::atexit(removeScratch) == 0;
    (void)removedAtExit;
    return folder;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // An empty part still leaves an empty file, since fopen has already created it.
    if (size > 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
}

void writeParts(const std::uint8_t* data, std::size_t size, const std::string& folder,
                const std::vector<std::string>& names)
{
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::size_t separatorSize = std::strlen(partSeparator);
    const std::uint8_t* const end = data + size;
    const std::uint8_t* part = data;
    for (const std::string& name : names)
    {
        // Null means the previous part ran to the end of the input; an input ending in a separator
        // instead gives the next name an empty file.
        if (!part)
            break;
        const auto* separator = static_cast<const std::uint8_t*>(
            ::memmem(part, static_cast<std::size_t>(end - part), partSeparator, separatorSize));
        const std::uint8_t* partEnd = separator ? separator : end;
        const fs::path path = fs::path(folder) / name;
        fs::create_directories(path.parent_path());
        writeFile(path.string(), part, static_cast<std::size_t>(partEnd - part));
        part = separator ? separator + separatorSize : nullptr;
    }
}

} // namespace corvane::fuzz
