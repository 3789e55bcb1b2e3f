#include "zu/FileLock.h"

#include "zu/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    ConfinedFile file = openLockFile(folder, name);
    if (file.outcome != Confinement::OPENED)
    {
        const int error = errno;
        state_ = {LockTry::FAILED, error};
        reason_ = !folder                                ? "its folder does not open"
                  : file.outcome == Confinement::MISSING ? std::strerror(error)
                                                         : refusalReason(file.outcome);
        return;
    }
    descriptor_ = std::move(file.descriptor);
    state_ = holdLock(descriptor_.get(), kind, wait);
    if (state_.outcome == LockTry::BUSY)
        reason_ = "another process holds it";
    else if (state_.outcome != LockTry::HELD)
        reason_ = std::strerror(state_.error);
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
