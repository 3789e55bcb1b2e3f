#pragma once

#include "tests/cl_morlund/ScriptError.h"

#include <istream>
#include <memory>
#include <string>

namespace QXE
{
class DataFolder;
class FileRefusedException;
} // namespace QXE

// The data files a scene names are opened once, confined to their folder (QXE::openConfined):
// an absolute name, a ".." step, a link that leads out of the folder or anything but a regular
// file (a device such as /dev/zero, a pipe) is refused. This is the refusal as the scene's error,
// naming what and the path: "<what> path '<path>' refused: <reason>".
DataFileError refusalError(const std::string& what, const QXE::FileRefusedException& refused);

// Opens name confined to folder; a refusal raises refusalError's DataFileError, a name that leads
// to nothing cvx::openFile's "File not found".
std::unique_ptr<std::istream> openDataFile(const QXE::DataFolder& folder, const std::string& name,
                                           const std::string& what);
