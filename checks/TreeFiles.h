#pragma once

// What the build's checks share: the files of the tree they read and the dependency file through
// which the build runs a check again when one of them changes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace checks
{

// The tracked files (git), or every file outside hidden and build folders without git.
std::vector<std::string> trackedFiles(const std::filesystem::path& root);

// The git index of root, whose change means files were added or removed; nothing without git.
std::optional<std::filesystem::path> gitIndex(const std::filesystem::path& root);

// A make-style dependency file: the check runs again in the build when one of these changes.
bool writeDepfile(const std::filesystem::path& depfile, const std::filesystem::path& output,
                  const std::vector<std::filesystem::path>& inputs);

} // namespace checks
