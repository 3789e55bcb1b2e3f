#pragma once

#include "engine/files/ChargedRead.h"

#include <optional>
#include <string>

namespace zu
{
class DataFolder;
}

namespace QXE
{
class RunContext;
} // namespace QXE

// The readers of a test's data files: every one through the run's sized, charged read of a
// confined file (QXE::readConfined). Paths are UTF-8 texts, which Linux takes as they are.
namespace cvx
{

// The whole of name below folder, charged to the run's budget as what while it is held. A name
// that leads to nothing throws std::runtime_error "File not found: <folder path><name>"; one the
// confined open refuses, QXE::FileRefusedException; a file past the bound or the budget, or a read
// the run's cancel stopped, QXE::RunStop.
QXE::HeldBytes readDataFile(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name,
                            const std::string& what, const QXE::SizeBound& bound = QXE::SizeBound());

// The same, logging "OpenResource: <folder path><name>" first; nothing for a name that leads to
// nothing, logged as "File not found: <folder path><name>" at ERROR when logMissing is set.
std::optional<QXE::HeldBytes> readResource(QXE::RunContext& run, const zu::DataFolder& folder,
                                           const std::string& name, const std::string& what, bool logMissing,
                                           const QXE::SizeBound& bound = QXE::SizeBound());

} // namespace cvx
