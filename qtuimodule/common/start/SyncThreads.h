#pragma once

#include "syncdir/src/SyncDir.h"

#include <QThread>
#include <memory>
#include <mutex>
#include <string>

namespace QtUI
{

// What the synchronisation manager and its threads share. A worker writes a field
// before it signals or ends; the GUI thread reads it only after that notification.
struct SyncState
{
    std::unique_ptr<syncdir::SyncDir> folder;
    syncdir::SyncStatus lastStatus;
    syncdir::SyncResult lastResult;
    std::string source;
    std::string target;

    // The init thread hands over the folder it made; a cancel that came first reaches it at once.
    void adopt(std::unique_ptr<syncdir::SyncDir> made);
    // Cancels the folder, or the one the init thread is making: from any thread.
    void cancel();
    // No folder and no cancel, before the next initialisation.
    void reset();

private:
    std::mutex folderLock;
    bool cancelRequested = false;
};

// Creates the folder object and connects it to the server's manifest.
class InitThread : public QThread
{
    Q_OBJECT

public:
    explicit InitThread(SyncState& state) : state(state) {}

signals:
    void syncInitialized();
    void syncInitFailed();

protected:
    void run() override;

private:
    SyncState& state;
};

// Compares the local files with the manifest.
class CheckThread : public QThread
{
    Q_OBJECT

public:
    explicit CheckThread(SyncState& state) : state(state) {}

protected:
    void run() override;

private:
    SyncState& state;
};

// Downloads what the check found missing.
class SyncThread : public QThread
{
    Q_OBJECT

public:
    explicit SyncThread(SyncState& state) : state(state) {}

protected:
    void run() override;

private:
    SyncState& state;
};

} // namespace QtUI
