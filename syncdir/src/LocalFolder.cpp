/*
 * Reaches a file through its opened folder and its last name, and does the work on that pair.
 * feed, sizeOf and remove share the walk in folderOf and treat a folder it cannot reach as nothing
 * to read or remove. PartialFile goes through construction, write, close and then placeAs, which
 * renames it over the local copy. Its failures are raised as std::runtime_error with the path and
 * the reason.
 */
#include "syncdir/src/LocalFolder.h"

#include "zu/FolderEntries.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace syncdir
{

namespace
{

// A name with no entry is no link.
bool isLink(const zu::DataFolder& folder, const std::string& name)
{
    const std::optional<zu::EntryInfo> info = zu::entryInfo(folder, name);
    return info && info->kind == zu::EntryKind::LINK;
}

// The regular files below folder, named below prefix.
void collectFiles(const zu::DataFolder& folder, const fs::path& prefix, std::vector<fs::path>& files)
{
    // With prefix a, a folder b holding c.txt adds a/b/c.txt. Folders themselves are not added, so
    // an empty one leaves no trace in the list.
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
    {
        if (entry.kind == zu::EntryKind::FILE)
            files.push_back(prefix / entry.name);
        else if (entry.kind == zu::EntryKind::FOLDER)
            collectFiles(folder.below(entry.name), prefix / entry.name, files);
    }
}

} // namespace

LocalFolder::LocalFolder(const fs::path& target, bool create)
    : root(create ? zu::DataFolder::createFolder(target.string())
                  : zu::DataFolder::openFolder(target.string())),
      path(target)
{
}

// Enters one folder at a time from root: for a/b/c.txt it goes through a and b and leaves c.txt to
// the caller. A bare file name gives root itself.
zu::DataFolder LocalFolder::folderOf(const fs::path& relative, bool create) const
{
    zu::DataFolder current = root;
    fs::path reached = path;
    for (const fs::path& step : relative.parent_path())
    {
        reached /= step;
        // The link has to go before below is called, so that the name is free for a real folder.
        if (create && current && isLink(current, step.string()))
            zu::removeEntry(current, step.string());
        current = current.below(step.string(), create);
        if (!current && create)
            throw std::runtime_error("cannot create folder: " + reached.string() +
                                     (current.refusal() == zu::Confinement::MISSING
                                          ? std::string()
                                          : ": " + zu::refusalReason(current.refusal())));
        // Only reached without create: the first folder that cannot be entered ends the walk, and
        // the caller gets it as an empty one.
        if (!current)
            return current;
    }
    return current;
}

std::int64_t LocalFolder::sizeOf(const fs::path& relative) const
{
    const zu::DataFolder folder = folderOf(relative, false);
    const std::optional<zu::EntryInfo> info =
        folder ? zu::entryInfo(folder, relative.filename().string()) : std::nullopt;
    if (!info || info->kind != zu::EntryKind::FILE)
        return -1;
    return static_cast<std::int64_t>(info->size);
}

FileDigest LocalFolder::feed(const fs::path& relative, Poco::DigestEngine& engine, std::uint64_t bound) const
{
    return feedFile(folderOf(relative, false), relative.filename().string(), engine, bound);
}

FileDigest feedFile(const zu::DataFolder& folder, const std::string& name, Poco::DigestEngine& engine,
                    std::uint64_t bound)
{
    FileDigest digest;
    // A link is never taken for the file: the sync replaces it.
    if (!folder || isLink(folder, name))
        return digest;
    // Pieces go to the engine as they are read, so after a read that fails part way the engine may
    // already hold some of the file. The digest of the engine counts only if the read succeeded.
    digest.read = zu::readPieces(folder, name, {bound, {}},
                                 [&](const char* data, std::size_t size)
                                 {
                                     engine.update(data, static_cast<unsigned>(size));
                                     digest.fed += static_cast<std::int64_t>(size);
                                 });
    return digest;
}

std::vector<fs::path> LocalFolder::listFiles() const
{
    std::vector<fs::path> files;
    collectFiles(root, fs::path(), files);
    return files;
}

void LocalFolder::remove(const fs::path& relative) const
{
    const zu::DataFolder folder = folderOf(relative, false);
    if (folder && !zu::removeEntry(folder, relative.filename().string()))
    {
        // Kept at once, because building the message below may change errno.
        const int error = errno;
        throw std::runtime_error("cannot remove file: " + (path / relative).string() + ": " +
                                 std::strerror(error));
    }
}

PartialFile::PartialFile(const zu::DataFolder& folder, const fs::path& path, bool append)
    : folder(folder), path(path), name(path.filename().string())
{
    // A fresh file is never one that stood at the name: that goes, and a file of our own is made.
    if (!append)
        removeBeside(folder, name);
    // Opened here and not in the initialiser list, since the old file must be gone first.
    // Appending serves both cases: a fresh file starts empty, a resumed one grows at its end.
    file.emplace(folder, name, zu::ConfinedWrite::APPEND);
    if (!*file)
        fail("cannot open file for writing: ");
}

// Takes the reason from file, so it may be called only once file has been set.
void PartialFile::fail(const std::string& what) const
{
    throw std::runtime_error(what + path.string() + ": " + file->reason());
}

void PartialFile::write(const char* data, std::size_t size)
{
    if (!file->write(data, size))
        fail("cannot write file: ");
}

void PartialFile::close()
{
    if (!file->commit())
        fail("cannot write file: ");
}

// Both names lie in the same folder; the path in an error is that of the partial file, not of
// localName.
void PartialFile::placeAs(const std::string& localName)
{
    renameBeside(folder, name, localName, path);
}

void renameBeside(const zu::DataFolder& folder, const std::string& from, const std::string& to,
                  const fs::path& path)
{
    if (!zu::renameEntry(folder, from, to))
    {
        const int error = errno;
        throw std::runtime_error("cannot rename file: " + path.string() + ": " + std::strerror(error));
    }
}

void removeBeside(const zu::DataFolder& folder, const std::string& name)
{
    zu::removeEntry(folder, name);
}

} // namespace syncdir
