/*
 * Runs the blocking steps of a data-folder synchronisation off the GUI thread, each in the run()
 * of its own thread. The init step makes the folder object and hands it to the shared state; the
 * check and sync steps call through that object, so they need an init that made one. Exceptions
 * become failure codes in the shared state, since one leaving run() would end the process.
 */
#include "qtuimodule/common/start/SyncThreads.h"

#include "qtuimodule/common/services/Logger.h"

#include <exception>

namespace QtUI
{

void SyncState::adopt(std::unique_ptr<syncdir::SyncDir> made)
{
    std::lock_guard<std::mutex> guard(folderLock);
    folder = std::move(made);
    // The cancel may have come while createSyncDir was still running, with no folder to tell; the
    // flag kept it until now.
    if (folder && cancelRequested)
        folder->cancel();
}

void SyncState::cancel()
{
    std::lock_guard<std::mutex> guard(folderLock);
    cancelRequested = true;
    if (folder)
        folder->cancel();
}

void SyncState::reset()
{
    std::lock_guard<std::mutex> guard(folderLock);
    folder.reset();
    cancelRequested = false;
}

void InitThread::run()
{
    // The URL parser may throw on a text it refuses; that is a folder that cannot
    // be made, never the end of the process.
    std::unique_ptr<syncdir::SyncDir> made;
    try
    {
        made = syncdir::createSyncDir(state.source, state.target);
    }
    catch (const std::exception&)
    {
        made.reset();
    }
    state.adopt(std::move(made));
    if (!state.folder)
    {
        logWithEcho(QStringLiteral("[SyncManager] Cannot create factory."));
        emit syncInitFailed();
        return;
    }
    try
    {
        state.lastStatus = state.folder->connect();
    }
    catch (const std::exception& error)
    {
        // The whole status is replaced, so nothing of an earlier attempt stays beside the failure.
        state.lastStatus = syncdir::SyncStatus();
        state.lastStatus.code = syncdir::codeFailed;
        state.lastStatus.message = error.what();
    }
    if (state.lastStatus.code == syncdir::codeSucceeded)
    {
        emit syncInitialized();
        return;
    }
    logWithEcho(QStringLiteral("[SyncManager] Cannot connect: ") +
                QString::fromStdString(state.lastStatus.message));
    emit syncInitFailed();
}

void CheckThread::run()
{
    try
    {
        state.lastStatus = state.folder->check();
    }
    catch (const std::exception& error)
    {
        // Only code and message change; the other fields, such as lastUpdate, keep their values.
        state.lastStatus.code = syncdir::codeFailed;
        state.lastStatus.message = error.what();
    }
}

void SyncThread::run()
{
    try
    {
        state.lastResult = state.folder->sync();
    }
    catch (const std::exception& error)
    {
        state.lastResult.code = syncdir::codeFailed;
        state.lastResult.message = error.what();
    }
}

} // namespace QtUI
