/*
 * Gives the other classes here one way to read kernel files below a chosen root. A relative path
 * is joined to the root, the file is read whole, and readText and readInteger build on each other
 * to trim and then parse it. Failure is reported as an empty optional, except in readBytes, where
 * it becomes an empty vector.
 */
#include "platform/guard/SysfsTree.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace guard
{

namespace
{

// The kernel's files below /sys and /proc are the machine's facts, no files of ours: each is read
// here, as the kernel gives it (their sizes say nothing of what they hold).
std::optional<std::string> readKernelFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Copies until the end of the file, so no size is needed beforehand.
    text << in.rdbuf();
    // An empty file marks only the output stream as failed, so it gives an empty text and not a
    // failure.
    if (in.bad())
        return std::nullopt;
    return text.str();
}

} // namespace

// An empty root becomes "/", so path can look at the last character without a check.
SysfsTree::SysfsTree(std::string root) : rootFolder(root.empty() ? "/" : std::move(root)) {}

std::string SysfsTree::path(const std::string& relative) const
{
    // Roots "/tmp/tree" and "/tmp/tree/" both lead to "/tmp/tree/sys".
    if (rootFolder.back() == '/')
        return rootFolder + relative;
    return rootFolder + '/' + relative;
}

std::optional<std::string> SysfsTree::readText(const std::string& relative) const
{
    std::optional<std::string> value = readKernelFile(path(relative));
    if (!value)
        return std::nullopt;
    const auto end = value->find_last_not_of(" \t\r\n");
    // Text made only of blanks is erased completely; "up\n" becomes "up".
    value->erase(end == std::string::npos ? 0 : end + 1);
    return value;
}

// The trimmed text must be one decimal number from start to end: "-5" is read, while "75%", an
// empty file or a value too large for long long gives nothing.
std::optional<long long> SysfsTree::readInteger(const std::string& relative) const
{
    const auto text = readText(relative);
    if (!text || text->empty())
        return std::nullopt;
    long long value = 0;
    const char* last = text->data() + text->size();
    const auto [end, error] = std::from_chars(text->data(), last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::vector<uint8_t> SysfsTree::readBytes(const std::string& relative) const
{
    // An unreadable file and an empty one look the same to the caller.
    const std::string bytes = readKernelFile(path(relative)).value_or(std::string());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::string>> SysfsTree::list(const std::string& relative) const
{
    DIR* folder = opendir(path(relative).c_str());
    if (!folder)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    // readdir promises no order. Sorting makes the first entry predictable, but by characters:
    // "BAT10" comes before "BAT2".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace guard
