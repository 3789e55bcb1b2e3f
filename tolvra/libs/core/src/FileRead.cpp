/*
 * Reads files that were opened confined to a folder, either whole into a string or piece by piece
 * into a callback. Calls that take a folder and a name open the file and pass it to the overload
 * for an open file. That overload first checks the outcome of the open, the names and the size
 * limit, and only then reads by offset. Failures come back as an outcome with a message, and the
 * size seen at the open bounds how much is read.
 */
#include "zu/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace zu
{

namespace
{

// A whole read goes in pieces of this size, hearing its caller between them.
constexpr std::size_t wholePieceBytes = 1 << 20;
// Pieces handed on one by one.
constexpr std::size_t handedPieceBytes = 64 << 10;

FileRead failed(FileRead::Outcome outcome, const std::string& shownName, const std::string& why)
{
    FileRead read;
    read.outcome = outcome;
    read.error = "Cannot read " + shownName + ": " + why;
    return read;
}

FileRead opened(ConfinedFile& file, const std::string& shownName, const ReadLimit& limit)
{
    // A missing file gets no message here, so a caller that wants one sets it, as readNamedFile
    // does.
    if (file.outcome == Confinement::MISSING)
        return FileRead();
    // With ownFile set, a file that opened well but has a second name is refused as a linked one.
    const Confinement refusal = file.outcome == Confinement::OPENED && limit.ownFile && file.names > 1
                                    ? Confinement::LINKED_NAME
                                    : file.outcome;
    if (refusal != Confinement::OPENED)
    {
        FileRead read = failed(FileRead::REFUSED, shownName, refusalReason(refusal));
        read.refusal = refusal;
        return read;
    }
    FileRead read;
    read.size = file.size;
    // The limit is held against the whole file, even when readPieces is asked for a small part of
    // it.
    if (file.size > limit.maxBytes)
    {
        read = failed(FileRead::TOO_LARGE, shownName,
                      "larger than " + std::to_string(limit.maxBytes) + " bytes (" +
                          std::to_string(file.size) + " bytes)");
        // The assignment from failed() dropped the size, so it is set again for the caller.
        read.size = file.size;
        return read;
    }
    read.outcome = FileRead::READ;
    return read;
}

// Reads into destination at offset until size bytes came or the file ended; the count read, or
// -1 with errno. EINTR is taken again.
ssize_t readAt(int descriptor, char* destination, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size)
    {
        // Short reads are continued, so a count below size means the file ended; pread leaves the
        // descriptor's own position alone.
        const ssize_t n = pread(descriptor, destination + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

FileRead readWhole(const DataFolder& folder, const std::string& name, const ReadLimit& limit)
{
    ConfinedFile file = openConfined(folder, name);
    return readWhole(file, folder.path() + name, limit);
}

FileRead readNamedFile(const std::string& path, const ReadLimit& limit)
{
    const std::size_t slash = path.find_last_of('/');
    // Without a slash, npos + 1 wraps to 0, which no non-empty path has as its size, so bare names
    // pass. A path ending in a slash is refused.
    if (path.empty() || slash + 1 == path.size())
        return failed(FileRead::REFUSED, path, "it names no file");
    const bool bare = slash == std::string::npos;
    // "a/b.txt" opens folder "a/" and reads "b.txt"; a bare "b.txt" is read from ".".
    FileRead read = readWhole(DataFolder::openFolder(bare ? "." : path.substr(0, slash + 1)),
                              bare ? path : path.substr(slash + 1), limit);
    if (read.outcome == FileRead::MISSING)
        read.error = "Cannot read " + path + ": it does not exist";
    return read;
}

FileRead readWhole(ConfinedFile& file, const std::string& shownName, const ReadLimit& limit)
{
    FileRead read = opened(file, shownName, limit);
    if (read.outcome != FileRead::READ)
        return read;
    std::string bytes(static_cast<std::size_t>(file.size), '\0');
    std::size_t got = 0;
    while (got < bytes.size())
    {
        if (limit.beforePiece)
            limit.beforePiece();
        // A file of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB, with beforePiece called ahead of
        // each; an empty file calls it not once.
        const std::size_t piece = std::min(wholePieceBytes, bytes.size() - got);
        const ssize_t n = readAt(file.descriptor.get(), bytes.data() + got, piece, got);
        if (n < 0)
            return failed(FileRead::FAILED, shownName, std::strerror(errno));
        got += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < piece)
            break;
    }
    // A file that shrank since the open gives only the bytes that came, while read.size keeps the
    // earlier size.
    bytes.resize(got);
    read.bytes = std::move(bytes);
    return read;
}

FileRead readPieces(ConfinedFile& file, const std::string& shownName, const ReadLimit& limit,
                    const std::function<void(const char* data, std::size_t size)>& consume,
                    std::uint64_t offset, std::uint64_t length)
{
    FileRead read = opened(file, shownName, limit);
    if (read.outcome != FileRead::READ)
        return read;
    // Comparing length with what is left keeps the sum from overflowing: size 100, offset 90 and
    // length 50 end at 100. An offset at or past the end reads nothing and still succeeds.
    const std::uint64_t end = offset >= file.size ? offset : offset + std::min(length, file.size - offset);
    std::vector<char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(handedPieceBytes, end - offset)));
    for (std::uint64_t at = offset; at < end;)
    {
        if (limit.beforePiece)
            limit.beforePiece();
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        const ssize_t n = readAt(file.descriptor.get(), buffer.data(), piece, at);
        // Pieces consumed before a failure are not taken back, so the caller must look at the
        // outcome before relying on them.
        if (n < 0)
            return failed(FileRead::FAILED, shownName, std::strerror(errno));
        // The buffer is used again for the next piece, so consume must copy what it wants to keep.
        if (n > 0)
            consume(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < piece)
            break;
    }
    return read;
}

FileRead readPieces(const DataFolder& folder, const std::string& name, const ReadLimit& limit,
                    const std::function<void(const char* data, std::size_t size)>& consume,
                    std::uint64_t offset, std::uint64_t length)
{
    ConfinedFile file = openConfined(folder, name);
    return readPieces(file, folder.path() + name, limit, consume, offset, length);
}

} // namespace zu
