#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

namespace QXE
{
class DataFolder;
}

// Openers for a test's data files, every one through the confined open (QXE::openConfined). Paths
// are UTF-8 texts, which Linux takes as they are.
namespace cvx
{

// Opens folder + "/" + name for binary reading, confined to folder; throws std::runtime_error
// "File not found: <path>" when it does not open, QXE::FileRefusedException when the name or a
// link on its way leads out of the folder or it is not a regular file.
std::unique_ptr<std::istream> openFile(const std::string& folder, const std::string& name);
// The same below a folder opened before: "File not found: <folder path><name>".
std::unique_ptr<std::istream> openFile(const QXE::DataFolder& folder, const std::string& name);

// openFile, and the file's length in bytes through size.
std::unique_ptr<std::istream> openFileWithSize(const std::string& folder, const std::string& name,
                                               std::size_t& size);
std::unique_ptr<std::istream> openFileWithSize(const QXE::DataFolder& folder, const std::string& name,
                                               std::size_t& size);

} // namespace cvx

// Opens name below folder (which ends in a separator) for binary reading through the confined
// open, logging "OpenResource: <folder><name>"; null when nothing is there (logging "File not
// found: <folder><name>" when logMissing is set). A name the confined open refuses (a link out of
// the folder, a FIFO, a device) raises QXE::FileRefusedException naming it.
std::unique_ptr<std::istream> OpenResource(const std::string& folder, const std::string& name,
                                           bool logMissing);
// OpenResource, and the file's length in bytes through size (0 when nothing opened).
std::unique_ptr<std::istream> OpenResourceWithSize(const std::string& folder, const std::string& name,
                                                   std::size_t& size, bool logMissing);

// A full path, opened below its own folder.
std::unique_ptr<std::istream> OpenResource(const char* path, bool logMissing);
std::unique_ptr<std::istream> OpenResourceWithSize(const char* path, std::size_t& size, bool logMissing);
