#pragma once

#include "qtuimodule/common/start/SyncThreads.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace QtUI
{

class ResourceHandler;

// The host's front of the data-folder synchronisation: the folder's three blocking
// steps (connect, check, sync) each run on a thread of their own and report back on
// the GUI thread; the download's progress is polled every 200 ms.
class SyncManager : public QObject
{
    Q_OBJECT

public:
    static SyncManager* instance();

    // The program uses instance(); tests make managers of their own.
    explicit SyncManager(ResourceHandler* resourceHandler);
    ~SyncManager() override;

    void initialize(const QString& url, const QString& localDir);
    void startCheck();
    void startSync();
    void cancel();
    bool isSyncRunning() const;
    bool isCancelled() const;
    bool isUpToDate() const;

    // The normalised forms initialize stores.
    static QString sourceUrl(const QString& url);
    static QString targetUrl(const QString& localDir);

signals:
    void sendProgress(double totalProgress, qint64 totalBytesNeeded, qint64 totalBytesWritten);
    void syncFinished();
    void syncError(const QString& message);
    void checkFinished(qint64 bytesNeeded);
    void syncInitialized();
    void syncInitFailed();

private slots:
    void onTimeout();
    void onSyncFinished();
    void onCheckFinished();
    void onSyncInitialized();

private:
    ResourceHandler* resourceHandler;
    QTimer progressTimer;
    SyncState state;
    SyncThread* syncThread = nullptr;
    CheckThread* checkThread = nullptr;
    InitThread* initThread = nullptr;
};

} // namespace QtUI
