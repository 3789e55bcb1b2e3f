#pragma once

#include "engine/files/IOException.h"
#include "engine/files/MemoryBudget.h"
#include "zu/ConfinedOpen.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace QXE
{

class RunContext;

// A data file's whole content in memory, charged to its run's budget for as long as it is held.
struct HeldBytes
{
    std::string bytes;
    MemoryCharge charge;
};

// A bound of a file's own besides the run's budget: a file of more bytes is refused with the text
// refusal makes from its size (needed when maxBytes is set).
struct SizeBound
{
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
    std::function<std::string(std::uint64_t size)> refusal;
};

// Reads an opened file whole. Its size, from fstat of the open, is held to the bound and charged
// to the run's budget as what before a byte is allocated or read: either refusal throws RunStop
// (LimitReached) with the bound's text. The read goes in pieces that hear the run's cancel (RunStop,
// Cancelled). A file that shrank since keeps what was read; one that grew is read to its size.
HeldBytes readCharged(zu::ConfinedFile& file, RunContext& run, const std::string& what,
                      const SizeBound& bound = SizeBound());

// Opens name below folder through the confined open and reads it as readCharged does; nothing when
// the name leads to nothing. A refused name raises FileRefusedException naming it.
std::optional<HeldBytes> readConfined(RunContext& run, const zu::DataFolder& folder, const std::string& name,
                                      const std::string& what, const SizeBound& bound = SizeBound());

} // namespace QXE
