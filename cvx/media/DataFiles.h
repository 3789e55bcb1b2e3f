#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

// Openers for a test's data files. Paths are UTF-8 texts, which Linux takes as they are.
namespace cvx
{

// Opens folder + "/" + name for binary reading, confined to folder (QXE::openConfined); throws
// std::runtime_error "File not found: <path>" when it does not open, QXE::FileRefusedException
// when the name or a link on its way leads out of the folder or it is not a regular file.
std::unique_ptr<std::istream> openFile(const std::string& folder, const std::string& name);

// openFile, and the file's length in bytes through size.
std::unique_ptr<std::istream> openFileWithSize(const std::string& folder, const std::string& name,
                                               std::size_t& size);

namespace detail
{
// Windows refuses to open a folder as a file; Linux does not, so the openers check.
bool isFolder(const std::string& path);
} // namespace detail

} // namespace cvx

// Opens a full path for binary reading, or returns null (logging the miss when logMissing is set).
// Throws nothing.
std::unique_ptr<std::istream> OpenResource(const char* path, bool logMissing);

// OpenResource, and the file's length in bytes through size (0 when nothing opened).
std::unique_ptr<std::istream> OpenResourceWithSize(const char* path, std::size_t& size, bool logMissing);
