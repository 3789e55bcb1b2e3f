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

// How long a lock file stands at its name.
enum class LockFileLife
{
    // Removed by its holder while it still holds the lock, then let go: nothing stands at the
    // name while no one holds it (the settings' lock beside the user's file, the kernel cache's
    // build locks). A shared holder removes it only when no other holds it, else the last does.
    // One a holder ended holding (a kill) goes with the next sweep of its folder that names it
    // (removeLeftoverWrites), once its lock is free. Where the file system keeps no locks (NO_LOCKS)
    // nothing is held: the file goes at once when this open made it, else it is left as found.
    WHILE_HELD,
    // Left at its name (the instance lock in the program's own output folder).
    KEPT,
};

// The one way a lock file is taken: the file name of folder (one name, no path), opened for reading
// and writing and made user-only when missing, never through a link nor anything but a regular
// file, with the lock held; let go and closed when it goes. Once held, the name is checked to
// still lead to the file locked (its last holder may have removed it, or another start replaced it
// meanwhile), else it is opened and taken again: no holder ever holds a file the name has left. A
// file with a second name (a hard link, which may be a file of any folder) is never written here:
// held alone, this name of it is removed, the other name's file left as it was, and the name is
// taken again. So two holders of one name never hold two files, also when they start at once.
class LockFile
{
public:
    LockFile() = default;
    LockFile(const DataFolder& folder, const std::string& name, LockKind kind, const LockWait& wait,
             LockFileLife life = LockFileLife::WHILE_HELD);
    ~LockFile();
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    explicit operator bool() const { return state_.outcome == LockTry::HELD; }
    const LockTry& state() const { return state_; }
    // What stands at the name when that is why the lock is not held: LINKED_NAME (a link, or a
    // second name that could not be removed), NOT_REGULAR_FILE; OPENED or MISSING otherwise.
    Confinement refusal() const { return refusal_; }
    // Why the lock is not held, for messages ("another process holds it", "No locks available");
    // empty when it is.
    const std::string& reason() const { return reason_; }
    const std::string& shownName() const { return shown_; }
    // The open lock file; -1 when it did not open.
    int descriptor() const { return descriptor_.get(); }
    // Lets go of the lock (its file removed first when it lives while held) and closes the file.
    void release();

private:
    bool removeSecondName(LockKind kind, const LockWait& wait);
    void refuse(Confinement outcome, int error);
    void removeName();
    void letGo();

    DataFolder folder_;
    std::string name_;
    LockKind kind_ = LockKind::EXCLUSIVE;
    LockFileLife life_ = LockFileLife::WHILE_HELD;
    FileDescriptor descriptor_;
    LockTry state_;
    Confinement refusal_ = Confinement::MISSING;
    std::string reason_;
    std::string shown_;
};

// Whether a LockFile of this process holds the lock of the file open at descriptor (another open
// of it): known by the file locked (device and inode), never by a process id, which a process in
// another pid namespace may share.
bool heldByThisProcess(int descriptor);

} // namespace zu
