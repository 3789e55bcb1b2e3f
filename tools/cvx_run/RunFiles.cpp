/*
 * Reads the descriptor with a size limit and writes the result through a folder opened for it; a
 * failed read throws, while a failed write returns its message.
 */
#include "tools/cvx_run/RunFiles.h"

#include "zu/FileRead.h"
#include "zu/FileWrite.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace cvxrun
{

namespace
{
// A descriptor is a page of JSON; a larger file is none.
constexpr std::uint64_t maxDescriptorBytes = 1 << 20;
} // namespace

std::string readDescriptor(const std::string& path)
{
    zu::FileRead read = zu::readNamedFile(path, {maxDescriptorBytes, {}});
    if (!read)
        throw std::runtime_error(read.error);
    return std::move(read.bytes);
}

std::string writeResult(const std::string& path, const std::string& text, std::vector<std::string>* removed)
{
    const std::filesystem::path file(path);
    // A path that ends in a slash, such as "out/", has no file name.
    if (!file.has_filename())
        return "Cannot write " + path + ": it names no file";
    // A bare "result.json" has no parent path, so the current folder is opened.
    const zu::DataFolder folder =
        zu::DataFolder::openFolder(file.has_parent_path() ? file.parent_path().string() : ".");
    const std::string name = file.filename().string();
    // Leftovers go before the new write starts, and are reported even if that write then fails.
    const std::vector<std::string> left = zu::removeLeftoverWrites(folder, name);
    if (removed)
        removed->insert(removed->end(), left.begin(), left.end());
    return zu::writeWhole(folder, name, text).error;
}

} // namespace cvxrun
