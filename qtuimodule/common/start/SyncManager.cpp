#include "qtuimodule/common/start/SyncManager.h"

#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/ResourceHandler.h"

namespace QtUI
{

namespace
{
constexpr int progressInterval = 200;

// A finished thread may still be leaving run(); it is waited for before it goes.
template <typename Thread> void release(Thread*& thread)
{
    thread->wait();
    delete thread;
    thread = nullptr;
}
} // namespace

SyncManager* SyncManager::instance()
{
    return hostManagers().syncManager();
}

SyncManager::SyncManager(ResourceHandler* resourceHandler) : resourceHandler(resourceHandler)
{
    progressTimer.setInterval(progressInterval);
    connect(&progressTimer, &QTimer::timeout, this, &SyncManager::onTimeout);
}

// Every step under way hears the cancel before it is waited for, so closing the program
// during a synchronisation with a slow server ends within a second.
SyncManager::~SyncManager()
{
    progressTimer.stop();
    state.cancel();
    if (syncThread)
        release(syncThread);
    if (checkThread)
        release(checkThread);
    if (initThread)
        release(initThread);
    state.reset();
}

QString SyncManager::sourceUrl(const QString& url)
{
    const QString scheme = QStringLiteral("http://");
    return url.startsWith(scheme) ? url : scheme + url;
}

QString SyncManager::targetUrl(const QString& localDir)
{
    const QString scheme = QStringLiteral("file://");
    QString target = localDir.startsWith(scheme) ? localDir : scheme + localDir;
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    return target;
}

void SyncManager::initialize(const QString& url, const QString& localDir)
{
    state.source = sourceUrl(url).toStdString();
    state.target = targetUrl(localDir).toStdString();
    // An earlier attempt's thread is cancelled and gone before its folder object goes.
    if (initThread)
    {
        state.cancel();
        release(initThread);
    }
    state.reset();
    initThread = new InitThread(state);
    connect(initThread, &InitThread::syncInitialized, this, &SyncManager::syncInitialized);
    connect(initThread, &InitThread::syncInitFailed, this, &SyncManager::syncInitFailed);
    connect(initThread, &QThread::finished, this, &SyncManager::onSyncInitialized);
    initThread->start();
}

void SyncManager::startCheck()
{
    checkThread = new CheckThread(state);
    connect(checkThread, &QThread::finished, this, &SyncManager::onCheckFinished);
    checkThread->start();
}

void SyncManager::startSync()
{
    progressTimer.start();
    syncThread = new SyncThread(state);
    connect(syncThread, &QThread::finished, this, &SyncManager::onSyncFinished);
    syncThread->start();
}

void SyncManager::cancel()
{
    progressTimer.stop();
    state.cancel();
}

bool SyncManager::isSyncRunning() const
{
    return syncThread && syncThread->isRunning();
}

bool SyncManager::isCancelled() const
{
    return state.folder && state.folder->isCancelled();
}

bool SyncManager::isUpToDate() const
{
    return resourceHandler->lastSynced() == QString::fromLatin1(state.lastStatus.lastUpdate.c_str());
}

void SyncManager::onTimeout()
{
    if (!state.folder)
        return;
    const syncdir::SyncProgress progress = state.folder->progress();
    emit sendProgress(double(progress.totalProgress), progress.totalBytes, progress.totalWritten);
}

// The thread is let go before the outcome is told, so a receiver may start the next step.
void SyncManager::onSyncFinished()
{
    if (!syncThread || sender() != syncThread)
        return;
    progressTimer.stop();
    release(syncThread);
    if (state.lastResult.code != syncdir::codeSucceeded)
    {
        emit syncError(QString::fromLatin1(state.lastResult.message.c_str()));
        return;
    }
    // No choice of the user's: a version that could not be stored is named in the log, and the next
    // start synchronises again.
    resourceHandler->setLastSynced(QString::fromLatin1(state.lastStatus.lastUpdate.c_str()));
    emit syncFinished();
}

void SyncManager::onCheckFinished()
{
    if (!checkThread || sender() != checkThread)
        return;
    release(checkThread);
    emit checkFinished(state.lastStatus.bytesNeeded);
}

void SyncManager::onSyncInitialized()
{
    if (initThread && sender() == initThread)
        release(initThread);
}

} // namespace QtUI
