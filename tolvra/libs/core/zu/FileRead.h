#pragma once

#include "zu/ConfinedOpen.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace zu
{

// What a caller lets a read take.
struct ReadLimit
{
    // A file larger than this (by its size at the open) is refused unread.
    std::uint64_t maxBytes;
    // Called before each piece, the first among them; it may throw to end the read (a run's
    // cancel), and the read lets go of what it held.
    std::function<void()> beforePiece;
    // The user's own file (a login token, the settings, a result session): one that has a second
    // name, which may stand in any other folder of the file system, is refused unread (LINKED_NAME).
    bool ownFile = false;
};

// What a read came to.
struct FileRead
{
    enum Outcome
    {
        READ,
        MISSING,   // nothing by that name
        REFUSED,   // a link out of its folder, a FIFO, a device, a folder, a second name (refusal says)
        TOO_LARGE, // larger than the limit: size says how large
        FAILED,    // the system failed a read midway (error says why)
    };

    Outcome outcome = MISSING;
    std::string bytes;
    // The file's size at the open.
    std::uint64_t size = 0;
    Confinement refusal = Confinement::MISSING;
    // For REFUSED, TOO_LARGE and FAILED: "Cannot read <folder>/<name>: <why>".
    std::string error;

    explicit operator bool() const { return outcome == READ; }
};

// The one way a file is read. A regular file only (the confined open), no larger than the limit,
// read through its descriptor in pieces that call the limit's beforePiece. A file never gives
// more than its size at the open (one that grows meanwhile is read to that size; one that shrinks
// gives what it still holds), and a read error is an error, never a shorter file.
FileRead readWhole(const DataFolder& folder, const std::string& name, const ReadLimit& limit);
// The same for a file the confined open opened; shownName names it in errors.
FileRead readWhole(ConfinedFile& file, const std::string& shownName, const ReadLimit& limit);
// The same for a file the program's user or operator names by its path (a certificate, a
// bundle): links on the way to its folder are theirs and followed, the file itself is read as
// above. A missing file has an error too ("... it does not exist").
FileRead readNamedFile(const std::string& path, const ReadLimit& limit);
// Hands the bytes from offset on, at most length of them, to consume piece by piece, instead of
// keeping them (bytes stays empty). Reads at offsets, so the descriptor may be shared.
FileRead readPieces(ConfinedFile& file, const std::string& shownName, const ReadLimit& limit,
                    const std::function<void(const char* data, std::size_t size)>& consume,
                    std::uint64_t offset = 0,
                    std::uint64_t length = std::numeric_limits<std::uint64_t>::max());
// The same for the file name below folder, opened for this read.
FileRead readPieces(const DataFolder& folder, const std::string& name, const ReadLimit& limit,
                    const std::function<void(const char* data, std::size_t size)>& consume,
                    std::uint64_t offset = 0,
                    std::uint64_t length = std::numeric_limits<std::uint64_t>::max());

} // namespace zu
