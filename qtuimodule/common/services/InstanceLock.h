#pragma once

#include "zu/FileLock.h"

#include <QString>
#include <functional>

class QObject;

namespace QtUI
{

// One running client per user and output folder. The running client holds an exclusive
// lock on a file of that folder (zu::LockFile, which stays there), which the kernel releases
// however the process ends. A second start finds the lock taken, asks the running client through a
// local socket to bring its window to the front, and ends without touching the folder's files.
// Whether this process is the holder is known by the lock it holds, never by an id in the file.
class InstanceLock
{
public:
    enum class State
    {
        Held,          // this process runs the folder's client
        HeldElsewhere, // another running process does
        Unavailable,   // no lock can be had (a read-only folder, no locks there): not guarded
        Refused,       // something else stands at the lock file's name: no client may run there
    };

    // Takes the lock of the folder unless another process holds it.
    explicit InstanceLock(const QString& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return current; }
    QString folder() const { return lockedFolder; }
    // Why it is Unavailable or Refused: the lock file and the reason; empty otherwise.
    const QString& problem() const { return why; }

    // Whether a process other than this one holds the folder's lock.
    static bool isHeldElsewhere(const QString& folder);
    // Runs work while no other client can hold the folder's lock: this process holds it already,
    // or takes it for the work (or the file system keeps no locks, where nothing can be told). A
    // look first would let a client start between it and the work. False, work not run, when
    // another process holds it or the lock file cannot be had.
    static bool whileNoOtherHolds(const QString& folder, const std::function<void()>& work);
    static QString lockFilePath(const QString& folder);

    // The running client answers a refused start by raising its windows, for as long as
    // the owner (the application object of the cycle) lives.
    void answerRaiseRequests(QObject* owner) const;
    // A refused start asks the folder's running client to raise its window; false when
    // nobody answered.
    static bool requestRaise(const QString& folder);

private:
    QString lockedFolder;
    zu::LockFile lock;
    State current = State::Unavailable;
    // Unavailable because the file system keeps no locks.
    bool noLocks = false;
    QString why;
};

} // namespace QtUI
