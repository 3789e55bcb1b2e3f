#include "zu/FileWrite.h"

#include "src/Leftovers.h"
#include "src/NameSteps.h"
#include "src/Place.h"
#include "zu/FolderEntries.h"

#include <cerrno>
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

int permissionsOf(Access access)
{
    return access == Access::PRIVATE ? privatePermissions : sharedPermissions;
}

const std::string temporaryEnd = ".part";

// Names for a file being written: unique in this process, and the process's id against others.
std::string temporaryName(const std::string& last)
{
    return detail::workingName(last, temporaryEnd);
}

// EINVAL: a file system that keeps nothing to flush.
bool flushed(int descriptor)
{
    return fsync(descriptor) == 0 || errno == EINVAL;
}

} // namespace

ConfinedWrite::ConfinedWrite(const DataFolder& folder, const std::string& name, Mode mode, Access access)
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
        if (!parent_)
            outcome = parent_.refusal();
        else if (mode == REPLACE)
            openReplacement(last, permissionsOf(access));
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
}

void ConfinedWrite::openReplacement(const std::string& last, int permissions)
{
    // A link is replaced by the new file; anything else that is no regular file stays.
    struct stat info;
    if (fstatat(parent_.descriptor(), last.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    {
        outcome = Confinement::NOT_REGULAR_FILE;
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = temporaryName(last);
        FileDescriptor opened(openat(parent_.descriptor(), candidate.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                     permissions));
        if (opened)
        {
            temporary_ = candidate;
            name_ = last;
            descriptor_ = std::move(opened);
            outcome = Confinement::OPENED;
            return;
        }
        if (errno != EEXIST)
        {
            failWith(errno);
            return;
        }
    }
    failWith(EEXIST);
}

void ConfinedWrite::openAppend(const std::string& last, int permissions)
{
    FileDescriptor opened(
        openat(parent_.descriptor(), last.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, permissions));
    if (!opened)
    {
        const int error = errno;
        outcome = error == ELOOP                      ? Confinement::LINKED_NAME
                  : error == ENXIO || error == EISDIR ? Confinement::NOT_REGULAR_FILE
                                                      : Confinement::MISSING;
        if (outcome == Confinement::MISSING)
            failWith(error);
        return;
    }
    struct stat info;
    if (fstat(opened.get(), &info) != 0)
        failWith(errno);
    else if (!S_ISREG(info.st_mode))
        outcome = Confinement::NOT_REGULAR_FILE;
    else if (info.st_nlink > 1)
        outcome = Confinement::LINKED_NAME;
    else
    {
        descriptor_ = std::move(opened);
        outcome = Confinement::OPENED;
    }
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
    // A full disk or a failing one may show only at the flush or the close.
    if (*this && (flush == Flush::TO_DISK || !temporary_.empty()) && !flushed(descriptor_.get()))
        failWith(errno);
    if (descriptor_ && ::close(descriptor_.release()) != 0)
        failWith(errno);
    if (error_.empty() && !temporary_.empty())
    {
        if (renameat(parent_.descriptor(), temporary_.c_str(), parent_.descriptor(), name_.c_str()) != 0)
            failWith(errno);
        else
        {
            temporary_.clear();
            // The new name on the disk too: a crash now keeps one file or the other, whole.
            flushed(parent_.descriptor());
        }
    }
    abandon();
    return error_.empty();
}

void ConfinedWrite::abandon()
{
    descriptor_ = FileDescriptor();
    if (temporary_.empty())
        return;
    unlinkat(parent_.descriptor(), temporary_.c_str(), 0);
    temporary_.clear();
}

FileWritten writeWhole(const DataFolder& folder, const std::string& name, std::string_view bytes,
                       Access access)
{
    ConfinedWrite file(folder, name, ConfinedWrite::REPLACE, access);
    file.write(bytes);
    const bool ok = file.commit();
    return {ok, file.error(), file.reason()};
}

FileWritten appendTo(const DataFolder& folder, const std::string& name, std::string_view bytes, Access access)
{
    ConfinedWrite file(folder, name, ConfinedWrite::APPEND, access);
    file.write(bytes);
    const bool ok = file.commit(ConfinedWrite::Flush::TO_SYSTEM);
    return {ok, file.error(), file.reason()};
}

int removeLeftoverWrites(const DataFolder& folder, const std::string& name)
{
    const detail::Place place = detail::placeOf(folder, name);
    return detail::removeLeftoversOf(place.parent, temporaryEnd,
                                     [&place](const std::string& written, EntryKind)
                                     { return written == place.last; });
}

int removeLeftoverWrites(const DataFolder& folder)
{
    return detail::removeLeftoversOf(folder, temporaryEnd,
                                     [](const std::string&, EntryKind) { return true; });
}

FolderWrite::FolderWrite(const DataFolder& parent, const std::string& stem) : parent_(parent)
{
    if (!parent_ || stem.empty() || stem.find('/') != std::string::npos)
        return;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = temporaryName(stem);
        int created = 0;
        DataFolder made = parent_.below(candidate, true, &created);
        // A folder that stood at the name is another's: a name of its own is tried.
        if (made && created == 0)
            continue;
        if (created == 1)
            temporary_ = candidate;
        folder_ = std::move(made);
        return;
    }
}

FolderWrite::~FolderWrite()
{
    if (!temporary_.empty())
        removeTree(parent_, temporary_);
}

bool FolderWrite::commit(const std::string& name, std::string* error)
{
    const std::string shown = parent_.path() + name;
    if (!folder_ || temporary_.empty())
    {
        if (error)
            *error = "Cannot write " + shown + ": its folder could not be made";
        errno = EINVAL;
        return false;
    }
    // Each file's name is on the disk with its commit; the folder once more, for what else came.
    if (!flushed(folder_.descriptor()))
    {
        const int code = errno;
        if (error)
            *error = "Cannot write " + shown + ": " + std::strerror(code);
        errno = code;
        return false;
    }
    if (!renameAside(parent_, temporary_, name, error))
        return false;
    temporary_.clear();
    flushed(parent_.descriptor());
    return true;
}

ConfinedFile openLockFile(const DataFolder& folder, const std::string& name)
{
    ConfinedFile file;
    if (!folder)
    {
        file.outcome = folder.refusal();
        return file;
    }
    // A name of the folder itself, never a path through others.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    {
        errno = EINVAL;
        return file;
    }
    FileDescriptor opened(openat(folder.descriptor(), name.c_str(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                                 privatePermissions));
    if (!opened)
    {
        const int error = errno;
        file.outcome = error == ELOOP                      ? Confinement::LINKED_NAME
                       : error == ENXIO || error == EISDIR ? Confinement::NOT_REGULAR_FILE
                                                           : Confinement::MISSING;
        errno = error;
        return file;
    }
    struct stat info;
    if (fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        file.outcome = Confinement::NOT_REGULAR_FILE;
        return file;
    }
    // Rewritten in place: a second name may be a file of any other folder.
    if (info.st_nlink > 1)
    {
        file.outcome = Confinement::LINKED_NAME;
        return file;
    }
    file.outcome = Confinement::OPENED;
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.names = static_cast<std::uint64_t>(info.st_nlink);
    file.descriptor = std::move(opened);
    return file;
}

std::string rewriteLockFile(int descriptor, std::string_view bytes)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return refusalReason(Confinement::NOT_REGULAR_FILE);
    if (info.st_nlink > 1)
        return refusalReason(Confinement::LINKED_NAME);
    if (ftruncate(descriptor, 0) != 0)
        return std::strerror(errno);
    for (std::size_t done = 0; done < bytes.size();)
    {
        const ssize_t written =
            pwrite(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return std::strerror(written < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(written);
    }
    return "";
}

} // namespace zu
