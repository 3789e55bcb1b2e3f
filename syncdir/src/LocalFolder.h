#pragma once

#include "zu/ConfinedOpen.h"

#include <Poco/DigestEngine.h>
#include <cstdint>
#include <filesystem>
#include <string>

namespace syncdir
{

// The synchronised folder on the disk. Every file below it is read, written, renamed and removed
// at the descriptor of its own folder, which is reached from the target folder without leaving
// it: a link swapped in on the way after a check never carries a read or a write elsewhere.
class LocalFolder
{
public:
    // The target folder, which the caller names: links on its way are followed.
    explicit LocalFolder(const std::filesystem::path& target, bool create = false);

    explicit operator bool() const { return bool(root); }

    // The folder holding a file, given by its path below the target folder. With create, missing
    // folders are made and a link on the way is replaced by a real folder, never followed; without
    // it, a link leading out of the target folder gives no folder. Raises std::runtime_error when
    // create cannot make it.
    zu::DataFolder folderOf(const std::filesystem::path& relative, bool create) const;

    // Feeds a file's content to the engine and gives the bytes fed, at most limit + 1; -1 when it
    // is no regular file of the folder (missing, a link, a FIFO or device) or cannot be read.
    std::int64_t feed(const std::filesystem::path& relative, Poco::DigestEngine& engine,
                      std::int64_t limit) const;
    // The size of a regular file of the folder (no link); -1 for anything else.
    std::int64_t sizeOf(const std::filesystem::path& relative) const;

    // Removes a file (or link) below the folder; nothing when its folder is gone or leads out.
    void remove(const std::filesystem::path& relative) const;

private:
    zu::DataFolder root;
    std::filesystem::path path;
};

// A file received beside its local copy (the partial file), written at its folder's descriptor. It
// is opened without following a link, and what stands at its name that is no plain file of its own
// (a link, a FIFO, a file with a second name) is removed first, so no write reaches anything else.
class PartialFile
{
public:
    // Raises std::runtime_error "cannot open file for writing: " + path.
    PartialFile(const zu::DataFolder& folder, const std::filesystem::path& path, bool append);

    // Raise std::runtime_error "cannot write file: " + path.
    void write(const char* data, std::size_t size);
    void close();
    // Renames the closed file over the local copy beside it; raises when it cannot.
    void placeAs(const std::string& name);

private:
    zu::DataFolder folder;
    std::filesystem::path path;
    std::string name;
    zu::FileDescriptor descriptor;
};

// Feeds the regular file name of the folder (never a link, a FIFO or a device) to the engine and
// gives the bytes fed, at most limit + 1; -1 when there is no such file or it cannot be read.
std::int64_t feedFile(const zu::DataFolder& folder, const std::string& name, Poco::DigestEngine& engine,
                      std::int64_t limit);
// Renames a file over another in the same folder, at the folder's descriptor; raises
// std::runtime_error naming path when it cannot.
void renameBeside(const zu::DataFolder& folder, const std::string& from, const std::string& to,
                  const std::filesystem::path& path);
// Removes a file (or link) name of the folder, quietly.
void removeBeside(const zu::DataFolder& folder, const std::string& name);

} // namespace syncdir
