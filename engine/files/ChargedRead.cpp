/*
 * Loads data files whole under a run's limits, checking size and budget before the read.
 */
#include "engine/files/ChargedRead.h"

#include "engine/files/RunContext.h"
#include "engine/files/RunStop.h"
#include "zu/FileRead.h"

namespace QXE
{

HeldBytes readCharged(zu::ConfinedFile& file, RunContext& run, const std::string& what,
                      const SizeBound& bound)
{
    // A size equal to maxBytes passes. No size exceeds the default bound, so its empty refusal is
    // never called.
    if (file.size > bound.maxBytes)
        throw RunStop{RunEnd::LimitReached, bound.refusal(file.size)};
    // Holds the charge before the read starts, so an exception from the read destroys charge and
    // buffer together.
    HeldBytes held{std::string(), MemoryCharge(&run.budget())};
    held.charge.add(file.size, what);
    zu::FileRead read = zu::readWhole(file, what, {file.size, [&run] { run.stopIfCancelled(); }});
    if (read.outcome != zu::FileRead::READ)
        throw IOException(read.error);
    held.bytes = std::move(read.bytes);
    return held;
}

std::optional<HeldBytes> readConfined(RunContext& run, const zu::DataFolder& folder, const std::string& name,
                                      const std::string& what, const SizeBound& bound)
{
    zu::ConfinedFile file = zu::openConfined(folder, name);
    // Only a missing file gives an empty result; other failures throw.
    if (file.outcome == zu::Confinement::MISSING)
        return std::nullopt;
    if (file.outcome != zu::Confinement::OPENED)
        throw FileRefusedException(name, file.outcome);
    return readCharged(file, run, what, bound);
}

} // namespace QXE
