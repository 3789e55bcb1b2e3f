/*
 * Builds the whole port list in memory, hands it to zu::writeWhole in one call and turns a failed
 * write into an exception.
 */
#include "platform/server/PortFile.h"

#include "zu/FileWrite.h"

#include <filesystem>
#include <stdexcept>

namespace corvane::server
{

void writePortFile(const std::string& path, const std::vector<std::pair<std::string, int>>& ports)
{
    std::string text;
    for (const auto& port : ports)
        text += port.first + '=' + std::to_string(port.second) + '\n';
    const std::filesystem::path file(path);
    // A bare file name has no parent path, so the current folder is opened.
    const zu::FileWritten written =
        zu::writeWhole(zu::DataFolder::openFolder(file.has_parent_path() ? file.parent_path().string() : "."),
                       file.filename().string(), text);
    if (!written)
        throw std::runtime_error("cannot write port file " + path + ": " + written.reason);
}

} // namespace corvane::server
