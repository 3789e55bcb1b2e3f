#include "engine/files/ChargedRead.h"

#include "engine/files/RunContext.h"
#include "engine/files/RunStop.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace QXE
{

namespace
{
// A whole-file read goes in pieces of this size, hearing cancel between them.
constexpr std::size_t readPieceBytes = 1 << 20;
} // namespace

HeldBytes readCharged(ConfinedFile& file, RunContext& run, const std::string& what, const SizeBound& bound)
{
    if (file.size > bound.maxBytes)
        throw RunStop{RunEnd::LimitReached, bound.refusal(file.size)};
    HeldBytes held{std::string(), MemoryCharge(&run.budget())};
    held.charge.add(file.size, what);
    held.bytes.resize(static_cast<std::size_t>(file.size));
    std::size_t got = 0;
    while (got < held.bytes.size())
    {
        run.stopIfCancelled();
        const std::size_t piece = std::min(readPieceBytes, held.bytes.size() - got);
        const ssize_t read = ::read(file.descriptor.get(), held.bytes.data() + got, piece);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    held.bytes.resize(got);
    return held;
}

std::optional<HeldBytes> readConfined(RunContext& run, const DataFolder& folder, const std::string& name,
                                      const std::string& what, const SizeBound& bound)
{
    ConfinedFile file = openConfined(folder, name);
    if (file.outcome == Confinement::MISSING)
        return std::nullopt;
    if (file.outcome != Confinement::OPENED)
        throw FileRefusedException(name, file.outcome);
    return readCharged(file, run, what, bound);
}

} // namespace QXE
