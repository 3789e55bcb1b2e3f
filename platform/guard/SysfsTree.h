#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace guard
{

// Read-only view of the kernel's /sys and /proc files below a root folder, so a
// test can hand in a fixture tree in place of "/".
class SysfsTree
{
public:
    explicit SysfsTree(std::string root = "/");

    const std::string& root() const { return rootFolder; }
    // root joined with a path relative to it ("sys/class/net").
    std::string path(const std::string& relative) const;

    // The file's text without trailing blanks and line ends; nothing when unreadable.
    std::optional<std::string> readText(const std::string& relative) const;
    std::optional<long long> readInteger(const std::string& relative) const;
    // The file's bytes as they stand (EDID, firmware tables); empty when unreadable.
    std::vector<uint8_t> readBytes(const std::string& relative) const;
    // Names of the entries of a folder in ascending order; nothing when the folder cannot be opened.
    std::optional<std::vector<std::string>> list(const std::string& relative) const;

private:
    std::string rootFolder;
};

} // namespace guard
