#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FileRead.h"
#include "zu/FileWrite.h"

#include <Poco/DigestEngine.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace syncdir
{

// What feeding a file to a digest came to: the read (a failure names the file and why), and the
// bytes fed.
struct FileDigest
{
    zu::FileRead read;
    std::int64_t fed = 0;
};

// The synchronised folder on the disk. Every file below it is read, written, renamed and removed
// through the file layer at the descriptor of its own folder, which is reached from the target
// folder without leaving it: a link swapped in on the way after a check never carries a read or a
// write elsewhere.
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

    // Feeds a regular file of the folder (never a link, a FIFO or a device) of at most bound bytes
    // to the engine.
    FileDigest feed(const std::filesystem::path& relative, Poco::DigestEngine& engine,
                    std::uint64_t bound) const;
    // The size of a regular file of the folder (no link); -1 for anything else.
    std::int64_t sizeOf(const std::filesystem::path& relative) const;

    // The regular files below the folder, as paths below it; links are neither followed nor listed.
    std::vector<std::filesystem::path> listFiles() const;
    // Removes a file (or link) below the folder; nothing when its folder is gone or leads out.
    void remove(const std::filesystem::path& relative) const;

private:
    zu::DataFolder root;
    std::filesystem::path path;
};

// A file received beside its local copy (the partial file), written at its folder's descriptor by
// appending, so that it is never emptied through a name: a fresh one is made after whatever stood
// at its name is removed, and a resumed one is added to only while it is a plain file of its own
// (no link, no FIFO, no second name through which it could be another's).
class PartialFile
{
public:
    // Raises std::runtime_error "cannot open file for writing: " + path + ": " + why.
    PartialFile(const zu::DataFolder& folder, const std::filesystem::path& path, bool append);

    // Raise std::runtime_error "cannot write file: " + path + ": " + why.
    void write(const char* data, std::size_t size);
    // The bytes on the disk and the file closed.
    void close();
    // Renames the closed file over the local copy beside it, durably; raises when it cannot.
    void placeAs(const std::string& name);

private:
    [[noreturn]] void fail(const std::string& what) const;

    zu::DataFolder folder;
    std::filesystem::path path;
    std::string name;
    std::optional<zu::ConfinedWrite> file;
};

// Feeds the regular file name of the folder (never a link, a FIFO or a device) to the engine when
// it holds at most bound bytes; a larger one is refused unread (FileRead::TOO_LARGE).
FileDigest feedFile(const zu::DataFolder& folder, const std::string& name, Poco::DigestEngine& engine,
                    std::uint64_t bound);
// Renames a file over another in the same folder, at the folder's descriptor, and flushes the
// folder so the new name is on the disk; raises std::runtime_error naming path when it cannot.
void renameBeside(const zu::DataFolder& folder, const std::string& from, const std::string& to,
                  const std::filesystem::path& path);
// Removes a file (or link) name of the folder, quietly: what fails to go is refused when it is
// written or read again.
void removeBeside(const zu::DataFolder& folder, const std::string& name);

} // namespace syncdir
