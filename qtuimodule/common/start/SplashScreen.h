#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace Ui
{
class SplashScreen;
}

namespace QtUI
{
class DatabaseManager;
class MainWindow;
class NetworkManager;
class ResourceHandler;
class SyncManager;
} // namespace QtUI

// The window shown while the program gets ready. It drives the start-up:
// internet, privacy consent, machine description, handshake, data-folder
// synchronisation, compare database and test list, then the main window. Each
// step starts on the completion signal of the one before; every failure shows
// its box and closes the window, which ends the program.
class SplashScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SplashScreen(QtUI::MainWindow* mainWindow);
    ~SplashScreen() override;

private slots:
    void start();
    void finish();
    void startSynchronize();
    void onDataCollected();
    void onWmiError();
    void onConnected();
    void onNetworkError(int code, const std::string& errorString);
    void onSystemInfoUpdated(const std::string& sysInf);
    void onBadVersion();
    void onNetworkError();
    void onInternalError();
    void onSyncUrlsReceived(const std::vector<std::string>& syncUrls);
    void onSyncProgressReceived(double totalProgress, qint64 totalBytesNeeded, qint64 totalBytesWritten);
    void onDataProgressReceived(const QString& element);
    void onSyncFinished();
    void onSyncError(const QString& message);
    void onCompareDataLoaded();
    void onCompareDataLoadFailed();
    void onSyncCheckFinished(qint64 bytes);
    void onSyncInitialized();
    void onSyncInitFailed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void connectManagers();
    void setMessage(const QString& message, const QString& detail);
    void setProgress(double fraction);
    bool waitForInternet();
    void startDeviceInfoCollection();
    void connectToServer();
    void initializeSync();
    void loadCompareDatabase();
    // Shows the one-button box and ends the start-up.
    void stop(const QString& titleKey, const QString& bodyKey, const QString& buttonKey,
              const QString& detail = QString());
    QString windowTitleBase() const;

    std::unique_ptr<Ui::SplashScreen> ui;
    double pixelRatio;
    QtUI::MainWindow* mainWindow;
    std::vector<std::string> syncUrls;
    int syncUrlIndex = 0;
    bool finished = false;
    bool failed = false;
    bool syncPending = false;
    QString sizeText;
    QString savedMessage;
    QString progressText;
    // The cause of the last network failure and the server asked, shown under its box.
    QString networkFailure;
    qint64 bytesToLoad = 0;
    QtUI::ResourceHandler* resourceHandler;
    QtUI::NetworkManager* networkManager;
    QtUI::SyncManager* syncManager;
    QtUI::DatabaseManager* databaseManager;
    std::vector<QMetaObject::Connection> connections;
};
