/*
 * Runs the start-up as a chain in which a call to a manager is answered by a signal, and the slot
 * for that signal begins the next step. It leads from the internet check and the privacy question
 * through machine description, handshake and synchronisation to the compare database, and then
 * shows the main window given to the constructor. Two flags steer its end: failed stops the chain,
 * finished marks the hand-over, and either lets the window close without a question. Slots that
 * carry the chain on test failed first, because queued signals can still arrive after it has
 * stopped.
 */
#include "qtuimodule/common/start/SplashScreen.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SystemProbes.h"
#include "qtuimodule/common/start/EULADialog.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/start/SyncManager.h"
#include "qtuimodule/common/widgets/MessageBox.h"
#include "ui_SplashScreen.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cmath>

using namespace QtUI;

namespace
{
// Delays in milliseconds. The first lets the constructor return before start() begins its blocking
// work, the second leaves the full bar in view for a moment, and the third separates a refused
// close from the repeated download question.
constexpr int startDelay = 250;
constexpr int finishDelay = 500;
constexpr int questionDelay = 200;
constexpr int progressMaximum = 1000;
constexpr double bytesPerMegabyte = 1048576.0;
// Both are single bits of the error code and are tested with &, so one code can carry the two
// together.
const int networkOutdated = 0x2;
const int networkUnreachable = 0x1000;

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int roundHalfUp(double value)
{
    return int(std::floor(value + 0.5));
}

// The dictionary text writes a literal percent sign as "%%". It is reduced after the lookup has
// put the numbers in, so "25%%" is shown as "25%".
QString fillPercentText(const QString& pattern, int percent, int loaded, int total)
{
    QString text = Dictionary::lookup(
        pattern, {QString::number(percent), QString::number(loaded), QString::number(total)});
    return text.replace(QStringLiteral("%%"), QStringLiteral("%"));
}
} // namespace

SplashScreen::SplashScreen(MainWindow* mainWindow)
    : QWidget(nullptr), ui(std::make_unique<Ui::SplashScreen>()), mainWindow(mainWindow)
{
    ui->setupUi(this);
    ui->contentWidget->setStyleSheet(QStringLiteral("QWidget#contentWidget { background-color: #fff; border: "
                                                    "2px solid #dadada; }"));
    pixelRatio = devicePixelRatioF();
    ui->detailLabel->clear();
    if (pixelRatio > 1.0)
        ui->logoLabel->setStyleSheet(QStringLiteral("QLabel#logoLabel         {             border-image: "
                                                    "url(:/retina_logo.png);         }"));

    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();
    syncManager = SyncManager::instance();
    databaseManager = DatabaseManager::instance();
    // Set before the window is shown, because setWindowFlags() hides a window that is already
    // visible.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(windowTitleBase());

    if (const QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect area = screen->geometry();
        // The screen's own corner is added, since a primary screen need not begin at 0,0. On a
        // screen 1920 wide a window of 601 gets an offset of 659.5, rounded to 660.
        move(area.left() + roundHalfUp((area.width() - width()) / 2.0),
             area.top() + roundHalfUp((area.height() - height()) / 2.0));
    }

    // The signals are joined before the timer is set, so that no answer to a step of start() can
    // be missed.
    connectManagers();
    setProgress(0.0);
    setMessage(Dictionary::lookup(QStringLiteral("Loading")), QString());
    QTimer::singleShot(startDelay, this, &SplashScreen::start);
}

SplashScreen::~SplashScreen() = default;

// Keeps the connections in a list so that finish() can cut them. Most are queued: their slots run
// from the event loop after the emitting call has returned, so a slot may open a box or close the
// window without doing so inside a manager's code. syncFinished is left automatic and is handled
// at once when it is emitted on this thread.
void SplashScreen::connectManagers()
{
    const auto queued = Qt::QueuedConnection;
    InfoPage* info = mainWindow->infoPage();
    connections = {
        connect(networkManager, &NetworkManager::networkError, this,
                qOverload<int, const std::string&>(&SplashScreen::onNetworkError), queued),
        connect(networkManager, &NetworkManager::connected, this, &SplashScreen::onConnected, queued),
        connect(networkManager, &NetworkManager::sendSystemInfoUpdate, this,
                &SplashScreen::onSystemInfoUpdated, queued),
        connect(networkManager, &NetworkManager::sendSyncUrls, this, &SplashScreen::onSyncUrlsReceived,
                queued),
        connect(syncManager, &SyncManager::sendProgress, this, &SplashScreen::onSyncProgressReceived, queued),
        connect(syncManager, &SyncManager::syncFinished, this, &SplashScreen::onSyncFinished),
        connect(syncManager, &SyncManager::syncError, this, &SplashScreen::onSyncError, queued),
        connect(syncManager, &SyncManager::checkFinished, this, &SplashScreen::onSyncCheckFinished, queued),
        connect(syncManager, &SyncManager::syncInitialized, this, &SplashScreen::onSyncInitialized, queued),
        connect(syncManager, &SyncManager::syncInitFailed, this, &SplashScreen::onSyncInitFailed, queued),
        connect(databaseManager, &DatabaseManager::databaseInitialized, this,
                &SplashScreen::onCompareDataLoaded, queued),
        connect(databaseManager, &DatabaseManager::databaseInitFailed, this,
                &SplashScreen::onCompareDataLoadFailed, queued),
        connect(info, &InfoPage::dataCollected, this, &SplashScreen::onDataCollected, queued),
        connect(info, &InfoPage::wmiError, this, &SplashScreen::onWmiError, queued),
    };
}

QString SplashScreen::windowTitleBase() const
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

void SplashScreen::setMessage(const QString& message, const QString& detail)
{
    ui->messageLabel->setText(message);
    setWindowTitle(windowTitleBase() + QStringLiteral(" - ") + message);
    ui->detailLabel->setText(detail.isNull() ? QString() : detail);
    // Draws the new text even while a blocking step holds the event loop. Other events run here as
    // well, a close among them, so failed may have changed when this returns.
    QCoreApplication::processEvents();
}

// A negative fraction means that the length is unknown: a maximum of 0 makes Qt show a busy bar.
// Otherwise the fraction is scaled to the bar's maximum, so 0.256 of 1000 gives 256.
void SplashScreen::setProgress(double fraction)
{
    if (fraction < 0.0)
    {
        if (ui->progressBar->maximum() != 0)
            ui->progressBar->setMaximum(0);
    }
    else
    {
        // The maximum has to be restored before the value is worked out from it, or the result
        // would be 0.
        if (ui->progressBar->maximum() == 0)
            ui->progressBar->setMaximum(progressMaximum);
        ui->progressBar->setValue(roundHalfUp(ui->progressBar->maximum() * fraction));
    }
    QCoreApplication::processEvents();
}

// Ends the chain with a message. failed is set before close(), so closeEvent() lets the window go
// without asking.
void SplashScreen::stop(const QString& titleKey, const QString& bodyKey, const QString& buttonKey,
                        const QString& detail)
{
    showInfoBox(titleKey, bodyKey, buttonKey, QMessageBox::NoIcon, detail);
    failed = true;
    close();
}

// Steps 1 to 3: internet, privacy consent, machine description.
void SplashScreen::start()
{
    setMessage(Dictionary::lookup(QStringLiteral("ConnectingToServer")), QString());
    setProgress(-1.0);
    resourceHandler->loadDictionaries();
    if (!waitForInternet())
        return;
    if (!resourceHandler->isPrivacyAccepted())
    {
        std::unique_ptr<EULADialog> dialog(EULADialog::createPrivacyDialog(this, false, Qt::WindowFlags()));
        // An answer that could not be saved is reported, but the start goes on.
        if (dialog->exec() == QDialog::Accepted && !resourceHandler->setPrivacyAccepted())
            showSettingsNotSaved();
    }
    // The window can be closed while the privacy dialog is open, and the chain must not go on
    // then.
    if (failed)
        return;
    startDeviceInfoCollection();
}

// Asks again after each failed check until there is a connection or the user cancels. On false the
// window has already been closed, so the caller just returns.
bool SplashScreen::waitForInternet()
{
    while (!isInternetConnected())
    {
        if (!showMessageBox(QStringLiteral("NoInternetDialogTitle"), QStringLiteral("NoInternetDialogBody"),
                            QStringLiteral("Retry"), QStringLiteral("Cancel"), QMessageBox::NoIcon))
        {
            failed = true;
            close();
            return false;
        }
        // One second passes between Retry and the next check, during which this thread handles no
        // events.
        QThread::sleep(1);
    }
    return true;
}

void SplashScreen::startDeviceInfoCollection()
{
    setMessage(Dictionary::lookup(QStringLiteral("LoadingDeviceInfo")), QString());
    setProgress(-1.0);
    // The answer comes as dataCollected, which leads to the handshake, or as wmiError, which ends
    // the start.
    mainWindow->infoPage()->startCollecting();
}

void SplashScreen::onDataCollected()
{
    if (failed)
        return;
    connectToServer();
}

void SplashScreen::onWmiError()
{
    stop(QStringLiteral("WmiErrorTitle"), QStringLiteral("WmiErrorBody"), QStringLiteral("Close"));
}

void SplashScreen::connectToServer()
{
    setMessage(Dictionary::lookup(QStringLiteral("ConnectingToServer")), QString());
    setProgress(-1.0);
    // Answered by connected, which asks for the system info update, or by networkError.
    networkManager->handshake();
}

void SplashScreen::onConnected()
{
    if (failed)
        return;
    networkManager->updateSystemInfo();
}

// These have to arrive before onSystemInfoUpdated(), which takes an empty list as an error. A new
// list replaces the old one.
void SplashScreen::onSyncUrlsReceived(const std::vector<std::string>& urls)
{
    syncUrls = urls;
}

void SplashScreen::onNetworkError(int code, const std::string& errorString)
{
    // Kept in a field because the handlers below show it as the detail of their boxes. It is
    // logged before the test of failed, so errors that come after the end are still recorded.
    networkFailure =
        QString::fromStdString(errorString) + QStringLiteral(" (") + configuredServerUrl() + QLatin1Char(')');
    logWithEcho(QStringLiteral("[SplashScreen] Network error: code ") + QString::number(code) +
                QStringLiteral(", ") + networkFailure);
    if (failed)
        return;
    // The order decides when both bits are set: 0x1002 is reported as an outdated version, not as
    // an unreachable server.
    if (code & networkOutdated)
        onBadVersion();
    else if (code & networkUnreachable)
        onNetworkError();
    else
        onInternalError();
}

void SplashScreen::onBadVersion()
{
    stop(QStringLiteral("OutdatedDialogTitle"), QStringLiteral("OutdatedDialogBody"), QStringLiteral("OK"));
}

void SplashScreen::onNetworkError()
{
    stop(QString(""), QStringLiteral("NETWORK_ERROR"), QStringLiteral("OK"), networkFailure);
}

void SplashScreen::onInternalError()
{
    stop(QString(""), QStringLiteral("INTERNAL_ERROR"), QStringLiteral("OK"), networkFailure);
}

// Step 6: the synchronisation is set up with the addresses the handshake named.
void SplashScreen::onSystemInfoUpdated(const std::string& sysInf)
{
    (void)sysInf;
    if (failed)
        return;
    setMessage(Dictionary::lookup(QStringLiteral("SyncronizingChecksum")), QString());
    setProgress(-1.0);
    if (syncUrls.empty())
    {
        logWithEcho(QStringLiteral("[SplashScreen] There's no sync URLs."));
        onSyncError(QStringLiteral("There's no sync URLs."));
        return;
    }
    initializeSync();
}

void SplashScreen::initializeSync()
{
    // The index must lie within the list: onSystemInfoUpdated() has ruled out an empty one, and
    // onSyncInitFailed() tests the index before it comes back here.
    syncManager->initialize(QString::fromLatin1(syncUrls[size_t(syncUrlIndex)].c_str()),
                            resourceHandler->getSynchronizedPath());
}

void SplashScreen::onSyncInitFailed()
{
    if (failed)
        return;
    // Moves on to the next address. With three of them and an index of 0, the first two failures
    // try addresses 1 and 2, and the third makes the index 3, which ends in the error below.
    ++syncUrlIndex;
    if (syncUrlIndex < int(syncUrls.size()))
    {
        initializeSync();
        return;
    }
    logWithEcho(QStringLiteral("[SplashScreen] Cannot initialize SyncManager."));
    onSyncError(QStringLiteral("Cannot initialize SyncManager."));
}

void SplashScreen::onSyncInitialized()
{
    if (failed)
        return;
    syncManager->startCheck();
}

void SplashScreen::onSyncCheckFinished(qint64 bytes)
{
    if (failed)
        return;
    // With nothing to load, the download question is skipped and the compare database comes next.
    if (syncManager->isUpToDate() && bytes <= 0)
    {
        syncPending = false;
        if (!syncManager->isCancelled() && !failed)
            loadCompareDatabase();
        return;
    }
    bytesToLoad = bytes;
    // Adding 0.5 before rounding takes a part of a megabyte up to the next whole one: 10.2 becomes
    // 10.7 and is shown as 11 MB.
    sizeText = QString::number(roundHalfUp(bytes / bytesPerMegabyte + 0.5)) + QStringLiteral(" MB");
    // Marks the download as still to be decided, so that closeEvent() can bring the question back.
    syncPending = true;
    startSynchronize();
}

// Step 8: the download question.
void SplashScreen::startSynchronize()
{
    // May be called by the timer from closeEvent(), by which time the window may have ended.
    if (failed || finished)
        return;
    const QString body = Dictionary::lookup(QStringLiteral("SyncLotDialogBody"), {sizeText});
    if (showMessageBox(QStringLiteral("SyncLotDialogTitle"), body, QStringLiteral("OK"),
                       QStringLiteral("Cancel"), QMessageBox::NoIcon))
    {
        // Cleared before the download starts, so that a refused close does not ask for it again.
        syncPending = false;
        syncManager->startSync();
        return;
    }
    // Cancel leads to the closing question. If the user answers "No" there, closeEvent() finds
    // syncPending still set and calls this method again after a short delay.
    close();
}

void SplashScreen::onSyncProgressReceived(double totalProgress, qint64 totalBytesNeeded,
                                          qint64 totalBytesWritten)
{
    if (failed)
        return;
    // The percentage comes from totalProgress, the megabytes from the share of bytes written
    // applied to the size found by the check. With 40.5 MB to load and a quarter written, 10.125
    // is shown as 11 of 41, at 25 percent.
    const double megabytes = bytesToLoad / bytesPerMegabyte;
    const int percent = roundHalfUp(totalProgress * 100.0);
    // Nothing is counted as loaded while no size is known yet.
    const int loaded =
        totalBytesNeeded > 0
            ? roundHalfUp(double(totalBytesWritten) / double(totalBytesNeeded) * megabytes + 0.5)
            : 0;
    const int total = roundHalfUp(megabytes + 0.5);
    progressText = fillPercentText(QStringLiteral("SyncronizingLoadingString"), percent, loaded, total);
    setProgress(totalProgress);
    setMessage(progressText, QString());
}

void SplashScreen::onDataProgressReceived(const QString& element)
{
    // The message is taken once, at the first element, so that later calls change just the detail
    // line under it. onCompareDataLoaded() clears it.
    if (savedMessage.isNull())
        savedMessage = ui->messageLabel->text();
    setMessage(savedMessage, element);
}

void SplashScreen::onSyncFinished()
{
    syncPending = false;
    // A cancelled download must not lead on to the compare database.
    if (!syncManager->isCancelled() && !failed)
        loadCompareDatabase();
}

void SplashScreen::onSyncError(const QString& message)
{
    if (failed)
        return;
    // A cancel was the user's own choice in the closing question.
    if (syncManager->isCancelled())
    {
        // The window is already closing, so the chain is stopped without a box.
        failed = true;
        return;
    }
    const QString body = Dictionary::lookup(QStringLiteral("SyncErrorDialogBody"), {message});
    stop(QStringLiteral("SyncErrorDialogTitle"), body, QStringLiteral("OK"));
}

// Step 10: the compare database from the synchronised SQLite file, else from
// its XML.
void SplashScreen::loadCompareDatabase()
{
    setMessage(Dictionary::lookup(QStringLiteral("LoadingDuelInfo")), QString());
    setProgress(-1.0);
    const QString sqlite = resourceHandler->findCompareSqliteFile();
    if (!sqlite.isEmpty())
    {
        // The outcome is reported by databaseInitialized or databaseInitFailed, and the chain goes
        // on from there.
        databaseManager->initFromSqlite(sqlite);
        return;
    }
    logWithEcho(QStringLiteral("[SplashScreen] Sqlite database file not exists or empty."));
    const QString xml = resourceHandler->readCompareXml();
    if (!xml.isEmpty())
    {
        databaseManager->initFromXml(xml);
        return;
    }
    logWithEcho(QStringLiteral("[SplashScreen] XML database file not exists or read error."));
    // With neither source there is no manager to send a signal, so the failure slot is called
    // directly.
    onCompareDataLoadFailed();
}

void SplashScreen::onCompareDataLoaded()
{
    if (failed)
        return;
    resourceHandler->loadTestList();
    savedMessage = QString();
    setMessage(QString(""), QString());
    setProgress(1.0);
    QTimer::singleShot(finishDelay, this, &SplashScreen::finish);
}

void SplashScreen::onCompareDataLoadFailed()
{
    if (failed)
        return;
    stop(QStringLiteral("CompareDataFailTitle"), QStringLiteral("CompareDataFailBody"),
         QStringLiteral("Close"));
}

// The main window is shown before this window closes, so the event loop goes
// on, and once this window has left the screen: a window manager that takes the
// focus back from a leaving window while it maps the new one may give the main
// window the focus without marking it focused, and fluxbox then keeps it below
// its toolbar when it goes full screen.
void SplashScreen::finish()
{
    // The window can still be closed during the delay before this call, and the main window must
    // not appear then.
    if (failed)
        return;
    // Set before close(), so that closeEvent() accepts without the question.
    finished = true;
    hide();
    mainWindow->show();
    close();
    // The managers live on and serve the main window. Without this their later signals, a network
    // error for instance, would still reach this closed window and open its boxes.
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    connections.clear();
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    // The methods that end the start set one of these flags before they call close(), so the
    // question is left for a close the user asked for.
    if (finished || failed)
    {
        event->accept();
        return;
    }
    // Told to end, the program leaves without the question, or while it is asked (the box then
    // says "No"): it quits.
    if (showMessageBox(QStringLiteral("Close"), QStringLiteral("ConfirmDialogBody"), QStringLiteral("Yes"),
                       QStringLiteral("No"), QMessageBox::NoIcon) ||
        EndRequest::received())
    {
        if (syncManager->isSyncRunning())
            syncManager->cancel();
        // Nothing of the sequence goes on once the user chose to leave.
        failed = true;
        event->accept();
        return;
    }
    event->ignore();
    // True after Cancel in the download question and "No" here: the start would otherwise stand
    // still with nothing left to move it. The timer lets this close event finish before the
    // question returns.
    if (syncPending && !syncManager->isSyncRunning())
        QTimer::singleShot(questionDelay, this, &SplashScreen::startSynchronize);
}

// On the press, as the main window: a release alone may end a press another window took.
void SplashScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        // A held key sends repeated presses; they are swallowed, so the closing question is asked
        // once.
        if (!event->isAutoRepeat())
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}
