#pragma once

#include "engine/files/ChargedRead.h"
#include "tests/cl_morlund/ScriptError.h"

#include <string>

namespace QXE
{
class FileRefusedException;
class RunContext;
} // namespace QXE

// The data files a scene names are opened once, confined to their folder (zu::openConfined):
// an absolute name, a ".." step, a link that leads out of the folder or anything but a regular
// file (a device such as /dev/zero, a pipe) is refused. This is the refusal as the scene's error,
// naming what and the path: "<what> path '<path>' refused: <reason>".
DataFileError refusalError(const std::string& what, const QXE::FileRefusedException& refused);

// Reads name below the run's read folder's subfolder folder as every data file is read
// (cvx::readDataFile), charged to the run's budget as what while it is held; a refusal raises
// refusalError's DataFileError, a name that leads to nothing cvx::readDataFile's "File not found".
QXE::HeldBytes readRunFile(QXE::RunContext& run, const std::string& folder, const std::string& name,
                           const std::string& what);
