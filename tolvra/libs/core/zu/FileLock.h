#pragma once

#include "zu/ConfinedOpen.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zu
{

// The one way the program takes a lock: flock on a file, which the kernel lets go however the
// process ends. Locks belong to the open file, not the process: two opens of one file by one process
// exclude each other as two processes do.
//
// The Linux NFS client emulates flock with a byte-range lock on the server, and such a lock needs
// the descriptor open for writing when it is exclusive and for reading when it is shared. The same
// is asked here on every file system (EBADF otherwise), so that a lock that holds on a local disk
// holds on a network home too: a lock file is opened for reading and writing (LockFile), never a
// folder's descriptor.

enum class LockKind
{
    EXCLUSIVE,
    SHARED,
};

// What a try for a lock came to.
struct LockTry
{
    enum Outcome
    {
        HELD,
        BUSY,     // another open of the file holds it
        NO_LOCKS, // the file system keeps no locks (ENOLCK: an NFS mount without its lock service)
        FAILED,   // error says why (EBADF: a descriptor not open as the kind needs)
    };

    Outcome outcome = FAILED;
    int error = 0;

    explicit operator bool() const { return outcome == HELD; }
};

// Takes the lock without waiting.
LockTry tryLock(int descriptor, LockKind kind);
// Lets go of a lock this open holds.
void unlock(int descriptor);

// How long a lock another holds is waited for.
struct LockWait
{
    // Nothing: until it is held (or beforeTry throws).
    std::optional<std::chrono::milliseconds> most;
    // Between two tries.
    std::chrono::milliseconds poll{10};
    // Called before each try after the first; it may throw to end the wait (a run's cancel).
    std::function<void()> beforeTry;
    // Called once, when the first try finds the lock busy (to say that the wait begins).
    std::function<void()> onBusy;
};

// Tries until the lock is held, it fails, or the wait is over (BUSY).
LockTry holdLock(int descriptor, LockKind kind, const LockWait& wait);

// The one way a lock file is taken: the file name of folder (one name, no path), opened for reading
// and writing and made user-only when missing, never through a link nor anything but a regular
// file, with the lock held; let go and closed when it goes. Once held, the name is checked to
// still lead to the file locked (another start may have replaced it meanwhile, see below), else it
// is taken again. A file with a second name (a hard link, which may be a file of any folder) is
// never written here: held alone, it is replaced at this name by a fresh lock file, the other name's
// file left as it was, and the new one is taken. So two holders of one name never hold two files,
// also when they start at once.
class LockFile
{
public:
    LockFile() = default;
    LockFile(const DataFolder& folder, const std::string& name, LockKind kind, const LockWait& wait);
    ~LockFile();
    LockFile(LockFile&& other) noexcept = default;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    explicit operator bool() const { return state_.outcome == LockTry::HELD; }
    const LockTry& state() const { return state_; }
    // What stands at the name when that is why the lock is not held: LINKED_NAME (a link, or a
    // second name that could not be replaced), NOT_REGULAR_FILE; OPENED or MISSING otherwise.
    Confinement refusal() const { return refusal_; }
    // Why the lock is not held, for messages ("another process holds it", "No locks available");
    // empty when it is.
    const std::string& reason() const { return reason_; }
    const std::string& shownName() const { return shown_; }
    // The open lock file, for a holder that writes its id into it; -1 when it did not open.
    int descriptor() const { return descriptor_.get(); }
    // Lets go of the lock and closes the file.
    void release();

private:
    void refuse(const DataFolder& folder, Confinement outcome, int error);
    bool replaceSecondName(const DataFolder& folder, const std::string& name, LockKind kind,
                           const LockWait& wait);

    FileDescriptor descriptor_;
    LockTry state_;
    Confinement refusal_ = Confinement::MISSING;
    std::string reason_;
    std::string shown_;
};

} // namespace zu
