#pragma once

#include "zu/ConfinedOpen.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"
#include "zu/UserFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace QtUI
{

// How large a file of the host's folders may be: a larger one is refused unread. Each bound is
// many times what the file holds in use, and small enough that reading it cannot hurt the start.
namespace FileBounds
{
// The settings store: a handful of keys of some dozen bytes each.
constexpr qint64 settings = 1024 * 1024;
// One test's result list: the longest run writes about 200 KB.
constexpr qint64 resultList = 8 * 1024 * 1024;
// A session's configuration names, one a line.
constexpr qint64 configurations = 256 * 1024;
// A descriptor, the test list or a dictionary of the synchronised folder (the English
// dictionary, the largest, about 26 KB).
constexpr qint64 text = 4 * 1024 * 1024;
// The compare database as SQLite file, and as XML export, which is read whole (each about 1 MB
// for a thousand devices).
constexpr qint64 compareDatabase = 256 * 1024 * 1024;
constexpr qint64 compareXml = 64 * 1024 * 1024;
// A device picture of the compare page.
constexpr qint64 picture = 4 * 1024 * 1024;
} // namespace FileBounds

// A folder of the host's (output, results, a session, the synchronised folder), opened once:
// every file below it is reached from its descriptor, never leaving it, whatever is renamed on
// the way later. Copies share the one descriptor.
class HostFolder
{
public:
    HostFolder() = default;
    // The folder at path, which the program names, so links on its way are followed; made with
    // its missing parents when create is set. One that does not open holds nothing.
    explicit HostFolder(const QString& path, bool create = false);
    // The same, made when missing; when it does not open, reason says why ("Read-only file
    // system", of a folder on its way that could not be made).
    static HostFolder made(const QString& path, QString* reason);

    // A folder below this one, reached as a file is: a link leading out of this folder is
    // refused. Made when missing and create is set.
    HostFolder below(const QString& name, bool create = false) const;

    explicit operator bool() const { return bool(folder); }
    const QString& path() const { return folderPath; }
    QString pathOf(const QString& name) const;
    // Why below() gave no folder; empty when the folder is missing or opened.
    QString refusal() const;

    // The names below this folder, in the order the file system gives, "." and ".." left out:
    // the folders (and links, which the open then judges), or every other kind of entry whose
    // name ends with suffix, compared regardless of case.
    QStringList folders() const;
    QStringList files(const QString& suffix = QString()) const;
    // Removes a file (or link) name below this one; true when nothing is left there.
    bool removeFile(const QString& name) const;
    // Renames a file of this folder, over what stands at the new name.
    bool rename(const QString& from, const QString& to) const;

    const zu::DataFolder& dataFolder() const { return folder; }

private:
    friend class FolderWrite;
    friend class UserFile;
    HostFolder(zu::DataFolder opened, const QString& path) : folder(std::move(opened)), folderPath(path) {}

    zu::DataFolder folder;
    QString folderPath;
};

// A folder written whole or not at all (zu::FolderWrite): made below parent under the name a write
// of stem has until its commit, filled through folder(), then put in place by one rename, never
// over what stands at the name. Removed with everything in it when it goes uncommitted.
class FolderWrite
{
public:
    FolderWrite(const HostFolder& parent, const QString& stem);

    explicit operator bool() const { return bool(folderWrite); }
    const HostFolder& folder() const { return opened; }
    // Why the folder could not be made below an open parent ("No space left on device").
    const QString& reason() const { return failure; }
    enum Outcome
    {
        COMMITTED,
        IN_PLACE,   // it has its name, but the flush that keeps it failed: reason says so
        NAME_TAKEN, // may be committed under another name
        FAILED,     // reason says why
    };
    Outcome commit(const QString& name, QString* reason = nullptr);

private:
    zu::FolderWrite folderWrite;
    // Taken before anything else may change errno.
    QString failure;
    HostFolder opened;
};

// Removes what writes of the names and kinds ours accepts left below folder when their writer ended
// before the commit (files, and folders of a FolderWrite with everything in them), each only when
// that writer's lock is free (zu::removeLeftoverWrites): the path of each, for the log. Where the
// file system keeps no locks, what stays is said in the log, once for the folder.
QStringList removeLeftoverWrites(const HostFolder& folder,
                                 const std::function<bool(const QString& stem, zu::EntryKind kind)>& ours);

// Makes the folder at path with its missing parents; true when it is there afterwards.
bool makeFolder(const QString& path);
// Removes the folder at path with everything below it, links themselves but not what they lead
// to; true when it is gone, also when it never existed.
bool removeFolderTree(const QString& path);

// A file read whole after its check: a regular file (no FIFO, device or socket, no link leading
// out of its folder, no second name of the user's own file) no larger than the bound.
struct FileRead
{
    enum Outcome
    {
        READ,
        MISSING,
        REFUSED, // not read: reason says why
        FAILED   // the system failed the read midway ("Input/output error" in reason)
    };

    Outcome outcome = MISSING;
    QByteArray bytes;
    QString reason;
    // For a user's file (readFile of a UserFile): what stood at its name, read or refused.
    std::optional<zu::FileIdentity> identity;
};

// Whose a file read is: the user's own (the settings, a result session), which a second name (a
// hard link, perhaps of a file in any other folder) never stands in for, so one that has one is
// refused; or the synchronised bundle's, the server's data that the sync replaces whole.
enum class FileOwner
{
    USER,
    BUNDLE,
};

FileRead readFile(const HostFolder& folder, const QString& name, qint64 bound,
                  FileOwner owner = FileOwner::USER);
// The check alone, to choose among files one that the one read then reads.
FileRead checkFile(const HostFolder& folder, const QString& name, qint64 bound);

// A file of the user's own at a name the user may have made a link to a file of another folder, as
// dotfile managers keep configuration (zu/UserFile.h): the link is followed to a regular file of
// the user's (or root's), which is read and written whole there, the link kept; a link to
// anything else, and another user's file at the name itself, is refused, neither followed, read
// nor replaced.
class UserFile
{
public:
    UserFile(const HostFolder& folder, const QString& name);

    bool linked() const { return found.outcome == zu::UserFile::LINKED; }
    bool refused() const { return found.outcome == zu::UserFile::REFUSED; }
    // Where the file stands: the name's own folder, or the link's target's.
    const HostFolder& folder() const { return target; }
    const QString& name() const { return targetName; }
    // The name as messages give it, and where a link followed leads: "~/.config/a.conf (a link to
    // ~/dotfiles/a.conf)".
    QString shownPath() const;
    // Why it is refused, and where a link leads ("it is a link to a FIFO (~/settings.fifo)", "it
    // is a file of another user").
    QString refusal() const;

private:
    friend FileRead readFile(UserFile& file, qint64 bound);

    zu::UserFile found;
    QString linkPath;
    HostFolder target;
    QString targetName;
};

// The user's file read whole after its check (readFile's), with what stood at its name. What the
// open refuses as the look would (zu::openUserFile: another user's file, a FIFO or nothing put in
// place of a link's target since, a link where the look found none, another user's file at the
// name) makes file refused() as what was refused at the look is; either reads as MISSING.
FileRead readFile(UserFile& file, qint64 bound);
// Skips a user's file found broken as skipBrokenFile does, when what stands at its name is still
// what the read found (a writer that takes no lock may have put another file there since); false,
// nothing moved and nothing said, when it is not. setAside says whether it was moved from its name.
bool skipBrokenFileIfUnchanged(const UserFile& file, const FileRead& read, const QString& why,
                               bool* setAside = nullptr);

// What a write of a user's file in place of the file read came to.
enum class Replacement
{
    WRITTEN,
    CHANGED, // another file stands at its name than the one read (or that one changed): left as it is
    FAILED,  // reason says why
};
// Writes the user's file whole (as writeFile) in place of only the file read (read: its identity,
// FileRead::identity; none where none stood), never of one put there since (zu::ReplaceOnly).
Replacement replaceUserFile(const UserFile& file, const std::optional<zu::FileIdentity>& read,
                            const QByteArray& bytes, QString* reason = nullptr);

// Written whole or not at all: a new file beside the name, every write, the flush to the disk
// and the close checked, then renamed over the name. When a step fails the file at the name is
// as it was, and reason says why ("No space left on device").
bool writeFile(const HostFolder& folder, const QString& name, const QByteArray& bytes,
               QString* reason = nullptr);
// Adds to the file, made when missing; a link, a file with a second name or one of another kind
// is refused, so a FIFO never blocks.
bool appendToFile(const HostFolder& folder, const QString& name, const QByteArray& bytes,
                  QString* reason = nullptr);

// Renames a file that failed its check or did not parse to its name with ".broken" (a number
// before it when that name is taken), never deleting it; empty when it could not be moved. A
// folder stays where it is.
QString setAside(const HostFolder& folder, const QString& name);
// Skips a broken file: sets it aside and logs one line naming it, why, and where it went; true when
// it was moved.
bool skipBrokenFile(const HostFolder& folder, const QString& name, const QString& why);
// Skips a file a read gave no bytes of: one REFUSED as skipBrokenFile does; one whose read FAILED
// stays where it is, never set aside, and one line names it and why. Nothing for the others.
void skipUnreadFile(const HostFolder& folder, const QString& name, const FileRead& read);

} // namespace QtUI
