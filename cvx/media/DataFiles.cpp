/*
 * Reads data files through the engine's confined read and settles what a missing file means: an
 * exception from readDataFile, an empty result from readResource.
 */
#include "cvx/media/DataFiles.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <stdexcept>

namespace cvx
{

QXE::HeldBytes readDataFile(QXE::RunContext& run, const zu::DataFolder& folder, const std::string& name,
                            const std::string& what, const QXE::SizeBound& bound)
{
    if (std::optional<QXE::HeldBytes> held = QXE::readConfined(run, folder, name, what, bound))
        return std::move(*held);
    // Folder path and name are joined without a separator, so the path has to bring its closing
    // slash.
    throw std::runtime_error("File not found: " + folder.path() + name);
}

std::optional<QXE::HeldBytes> readResource(QXE::RunContext& run, const zu::DataFolder& folder,
                                           const std::string& name, const std::string& what, bool logMissing,
                                           const QXE::SizeBound& bound)
{
    const std::string path = folder.path() + name;
    // Logged before the read, so the attempt is on record even when the read throws.
    zu::log::dispatch(zu::log::INFO, zu::format("OpenResource: %s", path));
    std::optional<QXE::HeldBytes> held = QXE::readConfined(run, folder, name, what, bound);
    if (!held && logMissing)
        zu::log::dispatch(zu::log::ERROR, zu::format("File not found: %s", path));
    return held;
}

} // namespace cvx
