#include "zu/FileWrite.h"

#include "src/FileChecks.h"
#include "src/Leftovers.h"
#include "src/NameSteps.h"
#include "src/Place.h"
#include "zu/FileLock.h"
#include "zu/FolderEntries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu
{

namespace
{

constexpr int sharedPermissions = 0666;
constexpr int privatePermissions = 0600;
// New names tried one after another when the last was taken meanwhile.
constexpr int maxAttempts = 100;

int permissionsOf(Access access)
{
    return access == Access::PRIVATE ? privatePermissions : sharedPermissions;
}

const std::string temporaryEnd = ".part";

FileWritten writtenBy(const ConfinedWrite& file, bool ok)
{
    return {ok, file.error(), file.reason(), 0, file.inPlace(), file.changed()};
}

// The file a write will replace, open (when it can be read) with a shared lock: a sweep of what
// ended writers left never takes it once the exchange has put it at the new file's name, and its
// inode is no other file's while the write looks at it. Where the file system keeps no locks no
// sweep removes anything; where the lock is refused otherwise the exchange's look alone tells the
// file.
FileDescriptor heldOpen(int folder, const std::string& name, const struct stat& found)
{
    FileDescriptor opened(
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info;
    if (!opened || fstat(opened.get(), &info) != 0 || !detail::sameFile(info, found))
        return FileDescriptor();
    tryLock(opened.get(), LockKind::SHARED);
    return opened;
}

// The file system cannot exchange two names or keep one free (NFS), or the kernel has no renameat2.
bool renameFlagsRefused(int error)
{
    return error == EINVAL || error == ENOSYS;
}

} // namespace

ConfinedWrite::ConfinedWrite(const DataFolder& folder, const std::string& name, Mode mode, Access access,
                             const std::optional<ReplaceOnly>& only)
    : shown_(folder.path() + name)
{
    if (!name.empty() && name.front() == '/')
        outcome = Confinement::ABSOLUTE_PATH;
    std::deque<std::string> steps = detail::stepsOf(name);
    for (const std::string& step : steps)
        if (step == "..")
            outcome = Confinement::PARENT_STEP;
    if (outcome == Confinement::MISSING && (steps.empty() || !folder))
        outcome = folder ? Confinement::MISSING : folder.refusal();
    else if (outcome == Confinement::MISSING)
    {
        const std::string last = steps.back();
        steps.pop_back();
        parent_ =
            steps.empty() ? folder : folder.below(detail::joined(steps).substr(1), true, &foldersCreated);
        if (!parent_.failure().empty())
            fail(parent_.failure());
        else if (!parent_)
            outcome = parent_.refusal();
        else if (mode == REPLACE)
            openReplacement(last, permissionsOf(access), only);
        else
            openAppend(last, permissionsOf(access));
    }
    if (outcome != Confinement::OPENED && error_.empty())
        fail(outcome == Confinement::MISSING ? "its folder does not exist or does not open"
                                             : refusalReason(outcome));
}

ConfinedWrite::~ConfinedWrite()
{
    abandon();
}

void ConfinedWrite::fail(const std::string& why)
{
    if (!error_.empty())
        return;
    reason_ = why;
    error_ = "Cannot write " + shown_ + ": " + why;
}

void ConfinedWrite::failWith(int error)
{
    fail(std::strerror(error));
    errno = error;
}

void ConfinedWrite::failChanged(const std::string& why)
{
    changed_ = error_.empty();
    fail(why);
}

void ConfinedWrite::openReplacement(const std::string& last, int permissions,
                                    const std::optional<ReplaceOnly>& only)
{
    // A link is replaced by the new file; anything else that is no regular file stays.
    struct stat info;
    const bool found = fstatat(parent_.descriptor(), last.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    {
        outcome = Confinement::NOT_REGULAR_FILE;
        return;
    }
    if (parent_.writtenWhole() && openUnderOwnName(last, permissions))
        return;
    if (found)
        replaced_ = detail::identityOf(info);
    if (only && only->file != replaced_)
    {
        failChanged("it was changed after it was read; it is left as it is");
        return;
    }
    exchange_ = found && S_ISREG(info.st_mode) && info.st_nlink == 1;
    if (exchange_)
        replacedHeld_ = heldOpen(parent_.descriptor(), last, info);
    // The file it replaces keeps who may read it (a settings file the user made theirs alone); a
    // private write never gives more than the user's own.
    const bool replacing = found && S_ISREG(info.st_mode);
    const mode_t kept = replacing ? info.st_mode & static_cast<mode_t>(permissions) & 0777 : 0;
    const int at = parent_.descriptor();
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const std::string candidate = detail::workingName(last, temporaryEnd);
        FileDescriptor opened(openat(at, candidate.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                     permissions));
        if (!opened && errno == EEXIST)
            continue;
        if (!opened)
        {
            failWith(errno);
            return;
        }
        if (detail::claim(opened.get(), [&] { return detail::leadsTo(at, candidate, opened.get()); }) ==
            detail::Claim::LOST)
            continue;
        temporary_ = candidate;
        name_ = last;
        descriptor_ = std::move(opened);
        outcome = Confinement::OPENED;
        // A failure leaves the new file to abandon().
        if (replacing && fchmod(descriptor_.get(), kept) != 0)
            failWith(errno);
        return;
    }
    failWith(EEXIST);
}

// In a FolderWrite's folder, which no one else writes in and which is put in place whole, a file
// needs no new name of its own: made under its name when that is free.
bool ConfinedWrite::openUnderOwnName(const std::string& last, int permissions)
{
    FileDescriptor opened(openat(parent_.descriptor(), last.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 permissions));
    if (!opened && errno == EEXIST)
        return false;
    if (!opened)
        failWith(errno);
    else
    {
        temporary_ = last;
        name_ = last;
        underOwnName_ = true;
        descriptor_ = std::move(opened);
        outcome = Confinement::OPENED;
    }
    return true;
}

void ConfinedWrite::openAppend(const std::string& last, int permissions)
{
    FileDescriptor opened(
        openat(parent_.descriptor(), last.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, permissions));
    if (!opened)
    {
        const int error = errno;
        outcome = detail::outcomeOfOpenError(error);
        if (outcome == Confinement::MISSING)
            failWith(error);
        return;
    }
    struct stat info;
    if (fstat(opened.get(), &info) != 0)
    {
        failWith(errno);
        return;
    }
    outcome = detail::outcomeOfOwnFile(info);
    if (outcome == Confinement::OPENED)
        descriptor_ = std::move(opened);
}

bool ConfinedWrite::write(const void* data, std::size_t size)
{
    if (!*this || committed_)
        return false;
    const char* next = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor_.get(), next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A write of nothing is a full disk that did not say so.
            failWith(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ConfinedWrite::commit(Flush flush)
{
    if (committed_)
        return false;
    committed_ = true;
    // The data on the disk before the name leads to it. A full disk or a failing one may show only
    // at the flush or the close.
    if (*this && (flush == Flush::TO_DISK || !temporary_.empty()) && !detail::flushed(descriptor_.get()))
        failWith(errno);
    if (error_.empty() && underOwnName_)
        temporary_.clear();
    else if (error_.empty() && !temporary_.empty() && putInPlace())
    {
        // The new name on the disk too: a power cut now keeps the new file, whole. A FolderWrite's
        // commit flushes its folder once for all its files.
        if (!parent_.writtenWhole() && !detail::flushed(parent_.descriptor()))
        {
            const int error = errno;
            fail(std::strerror(error) + std::string(detail::notDurable));
            inPlace_ = true;
            errno = error;
        }
    }
    // Closed only now: the new file's lock kept every sweep off it until its rename. A network
    // file system may tell at the close what it could not write.
    const bool placed = error_.empty() && !name_.empty() && temporary_.empty();
    if (descriptor_ && ::close(descriptor_.release()) != 0)
    {
        const int error = errno;
        fail(std::strerror(error) + std::string(placed ? detail::notDurable : ""));
        inPlace_ = placed;
    }
    abandon();
    return error_.empty();
}

// The new file in place of the name, replacing only what the write may replace; true once it holds
// the name (and a step after that may have failed, inPlace() saying so).
bool ConfinedWrite::putInPlace()
{
    if (replaced_)
        return exchange_ ? exchangeInPlace() : renameAfterALook();
    const int at = parent_.descriptor();
    if (renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_NOREPLACE) == 0)
    {
        temporary_.clear();
        return true;
    }
    const int error = errno;
    if (error == EEXIST)
        failChanged("a file was put at its name while it was written; it is left as it is");
    else if (renameFlagsRefused(error))
        return renameAfterALook();
    else
        failWith(error);
    return false;
}

// The name's file exchanged with the new file, then looked at under the new file's name: the file
// looked at is removed, any other put back.
bool ConfinedWrite::exchangeInPlace()
{
    const int at = parent_.descriptor();
    if (renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) != 0)
    {
        const int error = errno;
        if (renameFlagsRefused(error))
            return renameAfterALook();
        if (error == ENOENT)
            failChanged("it was removed while it was written");
        else
            failWith(error);
        return false;
    }
    if (identityAt(parent_, temporary_) != replaced_)
    {
        if (renameat2(at, temporary_.c_str(), at, name_.c_str(), RENAME_EXCHANGE) == 0)
        {
            failChanged("it was replaced while it was written; what was put there is left as it is");
            return false;
        }
        // The new file keeps the name; what was put there stays under the new file's name.
        const int error = errno;
        fail("it was replaced while it was written, and what was put there could not be put back from " +
             temporary_ + ": " + std::strerror(error));
        temporary_.clear();
        inPlace_ = true;
        errno = error;
        return false;
    }
    const std::string old = temporary_;
    temporary_.clear();
    if (unlinkat(at, old.c_str(), 0) != 0)
    {
        const int error = errno;
        fail(std::string(std::strerror(error)) +
             "; it is in place, and the file it replaced stays beside it as " + old);
        inPlace_ = true;
        errno = error;
    }
    replacedHeld_ = FileDescriptor();
    return true;
}

// Where no exchange is made: the name looked at once more, then renamed over.
bool ConfinedWrite::renameAfterALook()
{
    if (identityAt(parent_, name_) != replaced_)
    {
        failChanged(replaced_ ? "it was replaced while it was written; what was put there is left as it is"
                              : "a file was put at its name while it was written; it is left as it is");
        return false;
    }
    if (renameat(parent_.descriptor(), temporary_.c_str(), parent_.descriptor(), name_.c_str()) != 0)
    {
        failWith(errno);
        return false;
    }
    temporary_.clear();
    return true;
}

void ConfinedWrite::abandon()
{
    // Removed while still open and locked: no sweep takes it meanwhile, so the name removed is
    // this write's own.
    if (!temporary_.empty())
    {
        unlinkat(parent_.descriptor(), temporary_.c_str(), 0);
        temporary_.clear();
    }
    descriptor_ = FileDescriptor();
}

FileWritten writeWhole(const DataFolder& folder, const std::string& name, std::string_view bytes,
                       Access access, const std::optional<ReplaceOnly>& only)
{
    ConfinedWrite file(folder, name, ConfinedWrite::REPLACE, access, only);
    file.write(bytes);
    const bool ok = file.commit();
    return writtenBy(file, ok);
}

FileWritten appendTo(const DataFolder& folder, const std::string& name, std::string_view bytes, Access access)
{
    ConfinedWrite file(folder, name, ConfinedWrite::APPEND, access);
    file.write(bytes);
    const bool ok = file.commit(ConfinedWrite::Flush::TO_SYSTEM);
    return writtenBy(file, ok);
}

std::vector<std::string> removeLeftoverWrites(const DataFolder& folder, const std::string& name,
                                              std::string* kept)
{
    const detail::Place place = detail::placeOf(folder, name);
    return detail::removeLeftoversOf(
        place.parent, temporaryEnd,
        [&place](const std::string& written, EntryKind) { return written == place.last; }, kept);
}

std::vector<std::string>
removeLeftoverWrites(const DataFolder& folder,
                     const std::function<bool(const std::string& stem, EntryKind kind)>& ours,
                     std::string* kept, const std::vector<std::string>& lockFiles)
{
    return detail::removeLeftoversOf(folder, temporaryEnd, ours, kept, lockFiles);
}

FolderWrite::FolderWrite(const DataFolder& parent, const std::string& stem)
    : working_(std::make_unique<detail::WorkingFolder>(parent, stem, temporaryEnd, 0777)),
      folder_(working_->folder())
{
    folder_.writtenWhole_ = true;
}

FolderWrite::~FolderWrite() = default;

FileWritten FolderWrite::commit(const std::string& name)
{
    const DataFolder& parent = working_->parent();
    const std::string shown = parent.path() + name;
    const auto failed = [&shown](const std::string& why, int code, bool inPlace = false)
    {
        errno = code;
        return FileWritten{false, "Cannot write " + shown + ": " + why, why, code, inPlace, false};
    };
    if (!folder_)
        return failed("its folder could not be made", EINVAL);
    if (working_->name().empty())
        return failed("it is in place already", EINVAL);
    // The names of its files on the disk, each file flushed at its own commit, before the folder
    // takes its name.
    if (!detail::flushed(folder_.descriptor()))
    {
        const int code = errno;
        return failed(std::strerror(code), code);
    }
    std::string error;
    if (!renameAside(parent, working_->name(), name, &error))
    {
        const int code = errno;
        FileWritten written = failed(std::strerror(code), code);
        written.error = error;
        return written;
    }
    // Its new name on the disk: a power cut now keeps the folder whole under it.
    const bool kept = detail::flushed(parent.descriptor());
    const int code = errno;
    working_->placed();
    if (!kept)
        return failed(std::strerror(code) + std::string(detail::notDurable), code, true);
    return {true, "", "", 0, false, false};
}

} // namespace zu
