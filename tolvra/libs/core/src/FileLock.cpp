#include "zu/FileLock.h"

#include "src/FileChecks.h"
#include "src/HeldLocks.h"
#include "zu/FolderEntries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
// Tries, none of which waited, that found the name leading to another file: a name that keeps
// changing under this one (a holder that lets go waits a try's turn, which is not counted).
constexpr int maxLockAttempts = 100;

// A lock file of the folder, opened for reading and writing (made when missing, made set when this
// open made it), never through a link and never anything but a regular file; errno says why it is
// MISSING. Its names are looked at once its lock is held.
ConfinedFile openLockFile(const DataFolder& folder, const std::string& name, bool& made)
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
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    FileDescriptor opened;
    // Made here, or opened as it stands; one removed between the two tries is made again.
    for (int attempt = 0; !opened && attempt < maxLockAttempts; ++attempt)
    {
        opened = FileDescriptor(
            openat(folder.descriptor(), name.c_str(), flags | O_CREAT | O_EXCL, lockFilePermissions));
        made = bool(opened);
        if (opened || errno != EEXIST)
            break;
        opened = FileDescriptor(openat(folder.descriptor(), name.c_str(), flags));
        if (!opened && errno != ENOENT)
            break;
    }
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

// A held file's identity in the process's record of held locks (src/HeldLocks.h).
std::pair<dev_t, ino_t> identityOf(int descriptor)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return {0, 0};
    return {info.st_dev, info.st_ino};
}

void remember(int descriptor)
{
    const auto file = identityOf(descriptor);
    detail::rememberHeldLock(file.first, file.second);
}

void forget(int descriptor)
{
    const auto file = identityOf(descriptor);
    detail::forgetHeldLock(file.first, file.second);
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

LockFile::LockFile(const DataFolder& folder, const std::string& name, LockKind kind, const LockWait& wait,
                   LockFileLife life)
    : folder_(folder), name_(name), kind_(kind), life_(life), shown_(folder.path() + name)
{
    const auto deadline = wait.most ? std::chrono::steady_clock::now() + *wait.most
                                    : std::chrono::steady_clock::time_point::max();
    bool toldBusy = false;
    // A try that waited found the name gone because its holder let it go: that is the holder's turn,
    // taken as often as the wait lasts. One that did not wait counts against a name that keeps
    // leading elsewhere.
    for (int unwaited = 0; unwaited < maxLockAttempts;)
    {
        bool made = false;
        ConfinedFile file = openLockFile(folder, name, made);
        if (file.outcome != Confinement::OPENED)
        {
            refuse(file.outcome, errno);
            return;
        }
        descriptor_ = std::move(file.descriptor);
        bool waited = false;
        LockWait turn = wait;
        if (wait.most)
            turn.most = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()),
                                 std::chrono::milliseconds(0));
        turn.onBusy = [&]
        {
            waited = true;
            if (!toldBusy && wait.onBusy)
                wait.onBusy();
            toldBusy = true;
        };
        state_ = holdLock(descriptor_.get(), kind, turn);
        if (!state_)
        {
            reason_ = whyNotHeld(state_);
            // Where no lock is kept no one holds the file: one made here goes at once, as a holder's
            // goes when it lets go, so that nothing stands beside the user's files for it.
            if (state_.outcome == LockTry::NO_LOCKS && made && life == LockFileLife::WHILE_HELD &&
                detail::leadsTo(folder.descriptor(), name, descriptor_.get()))
                removeEntry(folder, name);
            descriptor_ = FileDescriptor();
            return;
        }
        const AtName found = atName(folder.descriptor(), name, descriptor_.get());
        if (found == AtName::THE_FILE)
        {
            remember(descriptor_.get());
            return;
        }
        if (found == AtName::THE_FILE_WITH_A_SECOND_NAME && !removeSecondName(kind, turn))
            return;
        // The name has left this file (its holder removed it on letting go, or this one did): it is
        // taken again.
        letGo();
        if (!waited)
            ++unwaited;
    }
    state_ = {LockTry::FAILED, EAGAIN};
    reason_ = "its name kept leading to another file";
}

void LockFile::refuse(Confinement outcome, int error)
{
    state_ = {LockTry::FAILED, error};
    refusal_ = outcome;
    reason_ = !folder_                              ? "its folder does not open"
              : outcome == Confinement::LINKED_NAME ? "a link stands at its name"
              : outcome == Confinement::MISSING     ? std::strerror(error)
                                                    : refusalReason(outcome);
}

// A second name is never written through: held alone, with the name leading to the file, no other
// start can take the name meanwhile, so removing it lets no two holders in, and the file the other
// name keeps is left as it was. False when the lock is not had alone or the name cannot be removed,
// state and reason saying why.
bool LockFile::removeSecondName(LockKind kind, const LockWait& wait)
{
    if (kind == LockKind::SHARED)
    {
        unlock(descriptor_.get());
        state_ = holdLock(descriptor_.get(), LockKind::EXCLUSIVE, wait);
        if (!state_)
        {
            reason_ = whyNotHeld(state_);
            descriptor_ = FileDescriptor();
            return false;
        }
        if (atName(folder_.descriptor(), name_, descriptor_.get()) != AtName::THE_FILE_WITH_A_SECOND_NAME)
            return true;
    }
    if (removeEntry(folder_, name_))
        return true;
    const int error = errno;
    letGo();
    state_ = {LockTry::FAILED, error};
    refusal_ = Confinement::LINKED_NAME;
    reason_ = std::string("it has a second name, which cannot be removed (") + std::strerror(error) + ")";
    return false;
}

LockFile::~LockFile()
{
    release();
}

LockFile::LockFile(LockFile&& other) noexcept
    : folder_(std::move(other.folder_)), name_(std::move(other.name_)), kind_(other.kind_),
      life_(other.life_), descriptor_(std::move(other.descriptor_)), state_(other.state_),
      refusal_(other.refusal_), reason_(std::move(other.reason_)), shown_(std::move(other.shown_))
{
    other.state_ = {LockTry::FAILED, 0};
}

LockFile& LockFile::operator=(LockFile&& other) noexcept
{
    if (this != &other)
    {
        release();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        kind_ = other.kind_;
        life_ = other.life_;
        descriptor_ = std::move(other.descriptor_);
        state_ = other.state_;
        refusal_ = other.refusal_;
        reason_ = std::move(other.reason_);
        shown_ = std::move(other.shown_);
        other.state_ = {LockTry::FAILED, 0};
    }
    return *this;
}

// Removed only while its lock is had alone and the name still leads to it: a holder beside this
// one (shared) or a waiter that opened it then finds the name gone and opens it again. A shared
// lock is turned into an exclusive one without waiting; when another holds it too, that one
// removes it when it lets go.
void LockFile::removeName()
{
    if (life_ != LockFileLife::WHILE_HELD)
        return;
    if (kind_ == LockKind::SHARED && !tryLock(descriptor_.get(), LockKind::EXCLUSIVE))
        return;
    if (detail::leadsTo(folder_.descriptor(), name_, descriptor_.get()))
        removeEntry(folder_, name_);
}

// Lets go of the lock and closes the file, its name left as it is.
void LockFile::letGo()
{
    unlock(descriptor_.get());
    descriptor_ = FileDescriptor();
    state_ = {LockTry::FAILED, 0};
}

void LockFile::release()
{
    if (state_.outcome == LockTry::HELD && descriptor_)
    {
        removeName();
        unlock(descriptor_.get());
        forget(descriptor_.get());
    }
    state_ = {LockTry::FAILED, 0};
    descriptor_ = FileDescriptor();
}

bool heldByThisProcess(int descriptor)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    return detail::isHeldLock(info.st_dev, info.st_ino);
}

} // namespace zu
