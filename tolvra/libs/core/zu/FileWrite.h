#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FolderEntries.h"
#include "zu/UserFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu
{

// Who may read a file made here, before the umask.
enum class Access
{
    SHARED,  // 0666
    PRIVATE, // 0600: the user alone (a login token)
};

// The file a REPLACE may replace: what its caller read at the name (its identity), or none where
// the caller found no file there.
struct ReplaceOnly
{
    std::optional<FileIdentity> file;
};

// The one way a file is written. REPLACE writes a new file beside the name (made with O_EXCL, so
// it never follows a link, and held under its writer's lock until its rename, so that no sweep of
// what ended writers left takes it) and on commit flushes it to the disk, puts it in place of the
// name at the folder's descriptor and flushes the folder: a link (or a second hard link) standing
// at the name is replaced, never written through, and an unfinished write leaves the old file as
// it was. It replaces only the file it looked at when it opened (or the one its caller read,
// ReplaceOnly, which must be the one standing there then), never one put in its place since:
// - a regular file of one name is exchanged with the new file in one step (renameat2
//   RENAME_EXCHANGE), then looked at under the new file's name: another file (or the same one
//   changed) is exchanged back and left as it stands, the write failing (changed()); the file
//   looked at is removed. It is held open with a shared lock meanwhile, so that no sweep takes it
//   from that name; a kill between the steps leaves it there as an ended writer's, which the next
//   sweep removes (removeLeftoverWrites).
// - where no file stood, the new file takes the name only while it is still free
//   (RENAME_NOREPLACE).
// - a link or a file with a second name, and every file where the file system cannot exchange two
//   names or keep one free (NFS), is looked at once more just before a plain rename: what is put
//   there between that look and the rename is replaced.
// In a FolderWrite's folder a new file is made under its own name instead, and flushed; the
// folder's commit flushes the names. APPEND adds to the file itself and refuses one that is a
// link, has a second name or is not a regular file. The folders on the way are reached as the
// confined open reaches them and made when missing. Every step's failure is kept in error(), which
// names the file; nothing throws.
class ConfinedWrite
{
public:
    enum Mode
    {
        REPLACE,
        APPEND
    };

    ConfinedWrite(const DataFolder& folder, const std::string& name, Mode mode,
                  Access access = Access::SHARED, const std::optional<ReplaceOnly>& only = std::nullopt);
    // A replacement not committed is removed.
    ~ConfinedWrite();
    ConfinedWrite(const ConfinedWrite&) = delete;
    ConfinedWrite& operator=(const ConfinedWrite&) = delete;

    // Opened, and no step has failed yet.
    explicit operator bool() const { return outcome == Confinement::OPENED && error_.empty(); }

    // Writes every byte; false once any step failed (and every later call does nothing).
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // How far commit takes the data: to the disk (a file kept, or renamed into place), or only to
    // the system (a line added to a log, which a crash may cost).
    enum class Flush
    {
        TO_DISK,
        TO_SYSTEM,
    };
    // The data flushed and the file closed; REPLACE: renamed over the name and the folder flushed.
    // False when a step failed, the replacement then removed; when the folder's flush after the
    // rename failed, the new file is in place (inPlace()) and error() says it may not survive a
    // power cut. Once only.
    bool commit(Flush flush = Flush::TO_DISK);
    // Removes a replacement; an append keeps what was added.
    void abandon();

    // "Cannot write <folder>/<name>: <why>", empty while every step went well.
    const std::string& error() const { return error_; }
    // The why alone ("No space left on device").
    const std::string& reason() const { return reason_; }
    // The file's name as messages give it: the folder's path and the name.
    const std::string& shownName() const { return shown_; }
    // The commit failed after the new file took the name.
    bool inPlace() const { return inPlace_; }
    // REPLACE failed because the name held another file than the one it may replace (or that one
    // changed), which is left as it stands: a caller that read the file may read it again.
    bool changed() const { return changed_; }

    Confinement outcome = Confinement::MISSING;
    // Folders made on the way, the data folder's own among them.
    int foldersCreated = 0;

private:
    void openReplacement(const std::string& last, int permissions, const std::optional<ReplaceOnly>& only);
    bool openUnderOwnName(const std::string& last, int permissions);
    void openAppend(const std::string& last, int permissions);
    bool putInPlace();
    bool exchangeInPlace();
    bool renameAfterALook();
    void failChanged(const std::string& why);
    void fail(const std::string& why);
    void failWith(int error);

    DataFolder parent_;
    FileDescriptor descriptor_;
    // The name written until the commit: a new name beside the file, or its own name in a
    // FolderWrite's folder (underOwnName_).
    std::string temporary_;
    std::string name_;
    std::string shown_;
    std::string error_;
    std::string reason_;
    // What the commit may replace at the name: the file looked at, or nothing.
    std::optional<FileIdentity> replaced_;
    // That file held open, with a shared lock where the file system keeps locks.
    FileDescriptor replacedHeld_;
    // It is a regular file of one name, which is exchanged with the new file.
    bool exchange_ = false;
    bool underOwnName_ = false;
    bool committed_ = false;
    bool inPlace_ = false;
    bool changed_ = false;
};

// What a whole write, an append or a folder's commit came to.
struct FileWritten
{
    bool ok = false;
    // As ConfinedWrite::error() and reason() word it.
    std::string error;
    std::string reason;
    // A folder's commit: the system's error number of the step that failed (EEXIST: the name was
    // taken).
    int code = 0;
    // It failed after the new file or folder took its name: the flush that keeps the name failed.
    bool inPlace = false;
    // A REPLACE found another file at the name than the one it may replace (ConfinedWrite::changed).
    bool changed = false;
    explicit operator bool() const { return ok; }
};

// Writes bytes as the file name below folder, whole or not at all (REPLACE), in place of only the
// file given (only), or of the one standing there when it opens.
FileWritten writeWhole(const DataFolder& folder, const std::string& name, std::string_view bytes,
                       Access access = Access::SHARED, const std::optional<ReplaceOnly>& only = std::nullopt);
// Adds bytes to the file name below folder (APPEND), made when missing: a log's lines, left to the
// system to flush.
FileWritten appendTo(const DataFolder& folder, const std::string& name, std::string_view bytes,
                     Access access = Access::SHARED);

// Removes what writes of name (a file's REPLACE, or a FolderWrite of that stem) left beside it when
// their writer ended before the commit: each only when its writer's lock is free (detail in
// src/Leftovers.h), so that what a writer in another pid namespace or on another machine sharing
// the folder is making stays. The full names of what went, for the caller's log. Where the file
// system keeps no locks nothing is proved ended and everything stays: kept then says so in one line
// for the caller's log (empty otherwise); without kept, the module's log (zu/Log.h) says it.
std::vector<std::string> removeLeftoverWrites(const DataFolder& folder, const std::string& name,
                                              std::string* kept = nullptr);
// The same for the writes of the folder whose stem (the name written) and kind ours accepts: FILE
// for a file's REPLACE, FOLDER for a FolderWrite, so that a sweep of folders leaves a file of such a
// name, and one of files a folder's lock file. The lock files of the folder named in lockFiles
// (zu::LockFile's that live while held, which the caller takes there) go too when a holder ended
// holding one (a kill): its lock free, taken as a holder takes it, and its name removed as its
// last holder would have removed it.
std::vector<std::string>
removeLeftoverWrites(const DataFolder& folder,
                     const std::function<bool(const std::string& stem, EntryKind kind)>& ours,
                     std::string* kept = nullptr, const std::vector<std::string>& lockFiles = {});

namespace detail
{
class WorkingFolder;
}

// A folder written whole or not at all, as REPLACE writes a file: made empty below parent under the
// name a replacement of stem has until its commit, its lock file (workingLockEnd) held beside it,
// filled through folder() (each file flushed at its commit), then flushed once and put in place by
// one rename that never replaces what stands at the name, and parent flushed. One not committed is
// removed with everything in it; what an ended writer left, removeLeftoverWrites finds. When the
// folder could not be made below an open parent, errno says why, right after the construction
// (EROFS, ENOSPC, EIO).
class FolderWrite
{
public:
    FolderWrite(const DataFolder& parent, const std::string& stem);
    ~FolderWrite();
    FolderWrite(const FolderWrite&) = delete;
    FolderWrite& operator=(const FolderWrite&) = delete;

    explicit operator bool() const { return bool(folder_); }
    const DataFolder& folder() const { return folder_; }
    // Not ok when a step failed, error saying why; code is EEXIST when name is taken, and the folder
    // may then be committed under another name. inPlace: the folder has the name, but the flush
    // that keeps it failed.
    FileWritten commit(const std::string& name);

private:
    std::unique_ptr<detail::WorkingFolder> working_;
    DataFolder folder_;
};

} // namespace zu
