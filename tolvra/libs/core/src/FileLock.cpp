#include "zu/FileLock.h"

#include "src/FileChecks.h"
#include "zu/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace zu
{

namespace
{

// What NFS asks of the descriptor for the kind of lock.
bool openFor(int descriptor, LockKind kind)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return false;
    const int access = flags & O_ACCMODE;
    return kind == LockKind::EXCLUSIVE ? access == O_WRONLY || access == O_RDWR
                                       : access == O_RDONLY || access == O_RDWR;
}

constexpr int lockFilePermissions = 0600;
// Names taken again when another start replaced the file meanwhile.
constexpr int maxLockAttempts = 100;

// A lock file of the folder, opened for reading and writing (made when missing), never through a
// link and never anything but a regular file; errno says why it is MISSING. Its names are looked
// at once its lock is held.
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
                                 lockFilePermissions));
    if (!opened)
    {
        const int error = errno;
        file.outcome = detail::outcomeOfOpenError(error);
        errno = error;
        return file;
    }
    struct stat info;
    if (fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        file.outcome = Confinement::NOT_REGULAR_FILE;
        return file;
    }
    file.outcome = Confinement::OPENED;
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.names = static_cast<std::uint64_t>(info.st_nlink);
    file.descriptor = std::move(opened);
    return file;
}

// What the name leads to while the lock of the file opened there is held.
enum class AtName
{
    THE_FILE,
    THE_FILE_WITH_A_SECOND_NAME,
    ANOTHER,
};

AtName atName(int folder, const std::string& name, int descriptor)
{
    struct stat there;
    struct stat held;
    if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || fstat(descriptor, &held) != 0 ||
        !detail::sameFile(there, held))
        return AtName::ANOTHER;
    return held.st_nlink > 1 ? AtName::THE_FILE_WITH_A_SECOND_NAME : AtName::THE_FILE;
}

std::string whyNotHeld(const LockTry& state)
{
    return state.outcome == LockTry::BUSY ? "another process holds it" : std::strerror(state.error);
}

} // namespace

LockTry tryLock(int descriptor, LockKind kind)
{
    if (descriptor < 0 || !openFor(descriptor, kind))
        return {LockTry::FAILED, EBADF};
    const int operation = (kind == LockKind::EXCLUSIVE ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (flock(descriptor, operation) != 0)
    {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK)
            return {LockTry::BUSY, error};
        return {error == ENOLCK ? LockTry::NO_LOCKS : LockTry::FAILED, error};
    }
    return {LockTry::HELD, 0};
}

void unlock(int descriptor)
{
    if (descriptor >= 0)
        flock(descriptor, LOCK_UN);
}

LockTry holdLock(int descriptor, LockKind kind, const LockWait& wait)
{
    const auto deadline = wait.most ? std::chrono::steady_clock::now() + *wait.most
                                    : std::chrono::steady_clock::time_point::max();
    LockTry state = tryLock(descriptor, kind);
    if (state.outcome == LockTry::BUSY && wait.onBusy)
        wait.onBusy();
    while (state.outcome == LockTry::BUSY && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(wait.poll);
        if (wait.beforeTry)
            wait.beforeTry();
        state = tryLock(descriptor, kind);
    }
    return state;
}

LockFile::LockFile(const DataFolder& folder, const std::string& name, LockKind kind, const LockWait& wait)
    : shown_(folder.path() + name)
{
    for (int attempt = 0; attempt < maxLockAttempts; ++attempt)
    {
        ConfinedFile file = openLockFile(folder, name);
        if (file.outcome != Confinement::OPENED)
        {
            refuse(folder, file.outcome, errno);
            return;
        }
        descriptor_ = std::move(file.descriptor);
        state_ = holdLock(descriptor_.get(), kind, wait);
        if (!state_)
        {
            reason_ = whyNotHeld(state_);
            return;
        }
        const AtName found = atName(folder.descriptor(), name, descriptor_.get());
        if (found == AtName::THE_FILE)
            return;
        if (found == AtName::THE_FILE_WITH_A_SECOND_NAME && !replaceSecondName(folder, name, kind, wait))
            return;
        // Another start replaced the file meanwhile, or this one did: the name is taken again.
        release();
    }
    state_ = {LockTry::FAILED, EAGAIN};
    reason_ = "its name kept leading to another file";
}

void LockFile::refuse(const DataFolder& folder, Confinement outcome, int error)
{
    state_ = {LockTry::FAILED, error};
    refusal_ = outcome;
    reason_ = !folder                               ? "its folder does not open"
              : outcome == Confinement::LINKED_NAME ? "a link stands at its name"
              : outcome == Confinement::MISSING     ? std::strerror(error)
                                                    : refusalReason(outcome);
}

// A second name is never written through (the holder's id): held alone, with the name leading to
// it, no other start can take the file meanwhile nor put another at the name, so renaming a fresh
// one over this name lets no two holders in. False when the lock is not had alone or the file
// cannot be replaced, state and reason saying why.
bool LockFile::replaceSecondName(const DataFolder& folder, const std::string& name, LockKind kind,
                                 const LockWait& wait)
{
    if (kind == LockKind::SHARED)
    {
        unlock(descriptor_.get());
        state_ = holdLock(descriptor_.get(), LockKind::EXCLUSIVE, wait);
        if (!state_)
        {
            reason_ = whyNotHeld(state_);
            return false;
        }
        if (atName(folder.descriptor(), name, descriptor_.get()) != AtName::THE_FILE_WITH_A_SECOND_NAME)
            return true;
    }
    // The one write: a new file renamed over the name, the other name's file not opened by it.
    const FileWritten fresh = writeWhole(folder, name, "", Access::PRIVATE);
    if (fresh)
        return true;
    unlock(descriptor_.get());
    state_ = {LockTry::FAILED, 0};
    refusal_ = Confinement::LINKED_NAME;
    reason_ = "it has a second name and cannot be replaced by a lock file of its own (" + fresh.reason + ")";
    return false;
}

LockFile::~LockFile()
{
    release();
}

LockFile& LockFile::operator=(LockFile&& other) noexcept
{
    if (this != &other)
    {
        release();
        descriptor_ = std::move(other.descriptor_);
        state_ = other.state_;
        refusal_ = other.refusal_;
        reason_ = std::move(other.reason_);
        shown_ = std::move(other.shown_);
    }
    return *this;
}

void LockFile::release()
{
    if (state_.outcome == LockTry::HELD)
        unlock(descriptor_.get());
    state_ = {LockTry::FAILED, 0};
    descriptor_ = FileDescriptor();
}

} // namespace zu
