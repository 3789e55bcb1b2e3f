#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/results/ResultsHistoryItemWidget.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/HostManagers.h"
#include "qtuimodule/common/services/InstanceLock.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/start/DesktopClient.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/client/ClientDriver.h"
#include "qtuimodule/common/test/client/EndingClient.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/OwnMounts.h"
#include "zu/testing/Processes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using corvane::testing::ServerProcess;
using corvane::testing::ServerSetup;
using QtUI::Dictionary;

// Threads of ours still running: Qt names each thread after its class.
QStringList runningHostThreads()
{
    QStringList names;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
        {
            const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
            if (name.startsWith(QLatin1String("QtUI::")))
                names << name;
        }
    }
    return names;
}

bool noHostThreadLeft()
{
    return QTest::qWaitFor([] { return runningHostThreads().isEmpty(); }, stateWaitMs);
}

// The whole program from its entry: a fresh home (each case is a process of its own), the
// program's folders laid out below it, and a real server.
class ClientCycleTest : public ::testing::Test
{
protected:
    // Licence and terms accepted beforehand, as an earlier start left them, for a client started
    // as a program of its own.
    static void acceptTheTermsAsAnEarlierStartLeftThem()
    {
        static char name[] = "corvane_client";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        QtUI::DesktopClient identity(argc, argv);
        QtUI::DesktopClient::setApplicationName(QStringLiteral("Corvane"));
        QtUI::ResourceHandler::instance()->setEulaAccepted();
        QtUI::ResourceHandler::instance()->setPrivacyAccepted();
    }

    // The terms declined at the start, then accepted from the settings panel of the main window;
    // the title of their box.
    QString declineTheTermsThenAcceptThemInTheSettings()
    {
        const QString terms = QStringLiteral("PrivacyDialogTitle");
        driver.answers[terms] = QStringLiteral("rejectButton");
        driver.onMainWindow = [this, terms](QtUI::MainWindow* window)
        {
            driver.answers[terms] = QStringLiteral("acceptButton");
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("settingsButton")),
                              Qt::LeftButton);
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("readPrivacyButton")),
                              Qt::LeftButton);
        };
        return terms;
    }

    void startServer(const ServerSetup& setup)
    {
        server = std::make_unique<ServerProcess>(scratch.path().toStdString(), setup);
        qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(server->clientUrl()));
    }

    void startBundleServer()
    {
        ServerSetup setup;
        setup.bundle = CORVANE_BUNDLE_DIR;
        startServer(setup);
    }

    // A case about the start-up's questions rather than the data publishes the lean bundle.
    std::string leanBundle()
    {
        return leanBundleCopy(CORVANE_BUNDLE_DIR,
                              scratch.filePath(QStringLiteral("lean-bundle")).toStdString());
    }

    void startLeanBundleServer()
    {
        ServerSetup setup;
        setup.bundle = leanBundle();
        startServer(setup);
    }

    int runCycle()
    {
        static char name[] = "corvane_client";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        return guitest::untilTheProgramEnds("a start-up cycle",
                                            [] { return QtUI::runClientCycle(argc, argv); });
    }

    // Leaves the main window the way a user does: Escape, then "Yes".
    static void closeByEscape(QtUI::MainWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }

    static QString synchronizedFolder() { return QtUI::ResourceHandler::instance()->getSynchronizedPath(); }

    void expectFailureBox(const QString& titleKey, const QString& bodyKey)
    {
        EXPECT_EQ(runCycle(), 0);
        const QString expected = ClientDriver::box(titleKey, Dictionary::lookup(bodyKey));
        EXPECT_EQ(driver.mainWindowsShown, 0);
        ASSERT_FALSE(driver.shown.isEmpty());
        EXPECT_EQ(driver.shown.last(), expected) << driver.shown.join("; ").toStdString();
        EXPECT_TRUE(noHostThreadLeft()) << runningHostThreads().join(' ').toStdString();
    }

    // The program copied out of the build's "bin" folder into a folder of the case's own, so that its
    // output folder is the case's, with the build's runtime library where its RUNPATH leads
    // ($ORIGIN/../lib); once for the case. Empty when it could not be laid out.
    QString programOutOfBin(const QString& built = QStringLiteral(CORVANE_CLIENT_PROGRAM))
    {
        const QString folder = scratch.filePath(QStringLiteral("program"));
        const QString program = folder + QStringLiteral("/corvane_client");
        if (QFile::exists(program))
            return program;
        const bool laidOut =
            QDir().mkpath(folder) &&
            QFile::link(QStringLiteral(CORVANE_BINARY_DIR "/lib"), scratch.filePath(QStringLiteral("lib"))) &&
            QFile::copy(built, program);
        return laidOut ? program : QString();
    }

    QTemporaryDir scratch;
    std::unique_ptr<ServerProcess> server;
    ClientDriver driver;
};

TEST_F(ClientCycleTest, FreshStartSynchronisesTheDataAndShowsTheHomePage)
{
    startBundleServer();
    bool homeShown = false;
    int deviceRows = 0;
    bool compareLoaded = false;
    driver.onBox = [](QWidget* box)
    {
        if (box->windowTitle() == Dictionary::lookup("SyncLotDialogTitle"))
            guitest::grabWindow(box, QStringLiteral("client_download_question"));
    };
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        homeShown = window->currentPage() == window->homePage();
        compareLoaded = QtUI::DatabaseManager::instance()->isLoaded();
        guitest::grabWindow(window, QStringLiteral("client_first_start"));
        // The device rows are in the selection panel.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("selectButton")), Qt::LeftButton);
        // Not ASSERT: the window must still be closed for the cycle to end.
        EXPECT_TRUE(QTest::qWaitFor(
            [&]
            {
                const auto rows = window->homePage()->findChildren<DeviceWidget*>();
                return !rows.isEmpty() && rows.first()->isVisible();
            },
            stateWaitMs))
            << "a shown device row in the selection panel";
        deviceRows = window->homePage()->findChildren<DeviceWidget*>().size();
        guitest::grabWindow(window, QStringLiteral("client_first_start_devices"));
        closeByEscape(window);
    };
    EXPECT_EQ(runCycle(), 0);

    ASSERT_EQ(driver.shown.size(), 4) << driver.shown.join("; ").toStdString();
    EXPECT_EQ(driver.shown[0], ClientDriver::box("LicenseDialogTitle", QString()));
    EXPECT_EQ(driver.shown[1], ClientDriver::box("PrivacyDialogTitle", QString()));
    EXPECT_TRUE(driver.shown[2].startsWith(ClientDriver::box("SyncLotDialogTitle", QString())));
    EXPECT_EQ(driver.shown[3], ClientDriver::box("Close", Dictionary::lookup("ConfirmDialogBody")));
    EXPECT_EQ(driver.mainWindowsShown, 1);
    EXPECT_TRUE(homeShown);
    EXPECT_GE(deviceRows, 1) << "the PoCL device's row";
    EXPECT_TRUE(compareLoaded);

    EXPECT_EQ(guitest::filesBelow(synchronizedFolder()),
              guitest::filesBelow(QStringLiteral(CORVANE_BUNDLE_DIR)));
    const QString version = QtUI::ResourceHandler::instance()->lastSynced();
    EXPECT_FALSE(version.isEmpty());

    // A second start: nothing to download, no question.
    driver.shown.clear();
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.shown, QStringList{ClientDriver::box("Close", Dictionary::lookup("ConfirmDialogBody"))});
    EXPECT_EQ(driver.mainWindowsShown, 2);
    EXPECT_EQ(QtUI::ResourceHandler::instance()->lastSynced(), version);
    EXPECT_TRUE(noHostThreadLeft()) << runningHostThreads().join(' ').toStdString();
}

TEST_F(ClientCycleTest, DecliningTheLicenceEndsWithZeroAndStoresNothing)
{
    startLeanBundleServer();
    driver.answers["LicenseDialogTitle"] = QStringLiteral("rejectButton");
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.shown, QStringList{ClientDriver::box("LicenseDialogTitle", QString())});
    EXPECT_EQ(driver.mainWindowsShown, 0);
    EXPECT_EQ(QSettings().allKeys(), QStringList());
    EXPECT_TRUE(guitest::filesBelow(synchronizedFolder()).empty());
}

TEST_F(ClientCycleTest, TheProgramChoosesGlxForQtsOpenGlUnlessTheUserChoseOne)
{
    // Program entry runs a cycle whose licence is declined, so it ends at once.
    driver.answers["LicenseDialogTitle"] = QStringLiteral("rejectButton");
    static char name[] = "corvane_client";
    static char* argv[] = {name, nullptr};
    const struct
    {
        const char* chosen;
        const char* used;
    } cases[] = {{nullptr, "xcb_glx"}, {"xcb_egl", "xcb_egl"}};
    for (const auto& c : cases)
    {
        if (c.chosen)
            qputenv("QT_XCB_GL_INTEGRATION", c.chosen);
        else
            qunsetenv("QT_XCB_GL_INTEGRATION");
        EXPECT_EQ(guitest::untilTheProgramEnds("the program", [] { return QtUI::runDesktopClient(1, argv); }),
                  0);
        EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray(c.used)) << (c.chosen ? c.chosen : "unset");
    }
    EXPECT_EQ(driver.cycles, 2);
}

TEST_F(ClientCycleTest, NoServerRunningShowsTheNetworkErrorWithItsCause)
{
    const QString url = QString::fromStdString(ServerProcess::unusedUrl());
    qputenv("CORVANE_SERVER_URL", url.toUtf8());
    QString detail;
    driver.onBox = [&](QWidget* box)
    {
        if (auto* message = qobject_cast<QMessageBox*>(box);
            message && message->text() == Dictionary::lookup("NETWORK_ERROR"))
        {
            detail = message->informativeText();
            guitest::grabWidget(box, QStringLiteral("client_network_error"));
        }
    };
    expectFailureBox(QString(), QStringLiteral("NETWORK_ERROR"));
    EXPECT_TRUE(detail.contains(QLatin1String("Connection refused"))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(url)) << detail.toStdString();
    // The run log holds the same cause while the program runs.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("[SplashScreen] Network error: code ")) && log.contains(detail))
        << log.toStdString();
}

// Polls without an event loop: between cycles no application object exists.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

TEST_F(ClientCycleTest, ASecondStartRaisesTheRunningClientAndLeavesItsFilesAlone)
{
    acceptTheTermsAsAnEarlierStartLeftThem();
    const QString logs = QtUI::ResourceHandler::instance()->getLogsPath();

    // The first client: the real program, out of its "bin" folder so that its output folder
    // is this case's. Without a server it waits at a box, its log open. Its socket for a second
    // start's request lies in the temporary folder: both starts are given this case's folder as
    // theirs.
    qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(ServerProcess::unusedUrl()));
    const guitest::ScopedEnv temporary("TMPDIR", QFile::encodeName(scratch.path()));
    const QString program = programOutOfBin();
    ASSERT_FALSE(program.isEmpty());
    EndingClient first(scratch.path());
    ASSERT_TRUE(first.start(program, QStringList())) << first.output.toStdString();
    ASSERT_TRUE(waitUntil([] { return logText().contains(QLatin1String("Program started.")); }, stateWaitMs))
        << logText().toStdString();
    const QStringList firstLogs = QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files);

    driver.onBox = [](QWidget* box) { guitest::grabWidget(box, QStringLiteral("client_already_running")); };
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.shown,
              QStringList{ClientDriver::box("Corvane", Dictionary::lookup("AlreadyRunningBody"))});
    EXPECT_EQ(driver.mainWindowsShown, 0);
    EXPECT_TRUE(waitUntil([] { return logText().contains(QLatin1String("A second start was refused")); },
                          stateWaitMs))
        << logText().toStdString();

    // What the second start's exit does: its managers go, the logger's clean-up first.
    QtUI::hostManagers().shutdown();
    EXPECT_EQ(QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files), firstLogs);
    EXPECT_FALSE(first.process->hasEnded()) << first.end().why << '\n' << first.output.toStdString();
    first.send({SIGTERM});
    EXPECT_TRUE(first.waitForEnd()) << first.output.toStdString();
}

// The process unshare started in the pid namespace it made (that namespace's first process), by its
// id here; 0 while there is none.
pid_t namespaceFirstOf(qint64 unshare)
{
    const QString path = QStringLiteral("/proc/%1/task/%1/children").arg(unshare);
    QFile children(path);
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<pid_t>(QString::fromLatin1(children.readAll()).section(' ', 0, 0).toLongLong());
}

// Two clients, each in a pid namespace of its own and the first process there (both id 1), as in two
// containers or sandboxes sharing the home: the second is refused, and told to end at its box, its
// exit leaves the running client's log. The lock, never an id, tells it that another holds the folder.
TEST_F(ClientCycleTest, ASecondClientWithTheRunningClientsIdInAnotherPidNamespaceLeavesItsLog)
{
    acceptTheTermsAsAnEarlierStartLeftThem();
    const QString logs = QtUI::ResourceHandler::instance()->getLogsPath();
    qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(ServerProcess::unusedUrl()));
    const guitest::ScopedEnv temporary("TMPDIR", QFile::encodeName(scratch.path()));
    const QString program = programOutOfBin();
    ASSERT_FALSE(program.isEmpty());
    // unshare ends the namespace with itself once killed.
    const auto startInANamespaceOfItsOwn = [&program](EndingClient& client)
    {
        return client.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                        QStringLiteral("--kill-child"), program});
    };

    EndingClient first(scratch.path());
    ASSERT_TRUE(startInANamespaceOfItsOwn(first)) << first.output.toStdString();
    const bool started = waitUntil(
        [&first]
        { return first.process->hasEnded() || logText().contains(QLatin1String("Program started.")); },
        stateWaitMs);
    if (first.process->hasEnded())
        GTEST_SKIP() << "no pid namespace can be made here: " << first.end().why << '\n'
                     << first.output.toStdString();
    ASSERT_TRUE(started) << logText().toStdString();
    const QStringList firstLogs = QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files);
    ASSERT_FALSE(firstLogs.isEmpty());

    EndingClient second(scratch.path());
    ASSERT_TRUE(startInANamespaceOfItsOwn(second)) << second.output.toStdString();
    EXPECT_TRUE(waitUntil([] { return logText().contains(QLatin1String("A second start was refused")); },
                          stateWaitMs))
        << logText().toStdString();
    // It waits at its box; told to end, it ends as a quit does.
    pid_t refused = 0;
    ASSERT_TRUE(waitUntil([&] { return (refused = namespaceFirstOf(second.pid())) > 0; }, stateWaitMs));
    ASSERT_EQ(::kill(refused, SIGTERM), 0);
    EXPECT_TRUE(second.waitForEnd()) << "the refused client did not end";
    EXPECT_TRUE(second.end().exitedWith(0)) << second.end().why << '\n' << second.output.toStdString();

    const QStringList after = QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files);
    for (const QString& log : firstLogs)
        EXPECT_TRUE(after.contains(log)) << "the running client's " << log.toStdString() << " is gone";
    EXPECT_FALSE(first.process->hasEnded()) << first.end().why << '\n' << first.output.toStdString();
}

TEST_F(ClientCycleTest, AServerThatWantsANewerProgramShowsTheOutdatedBox)
{
    ServerSetup setup;
    setup.bundle = leanBundle();
    setup.minClientVersion = "9.0.0";
    startServer(setup);
    expectFailureBox(QStringLiteral("OutdatedDialogTitle"), QStringLiteral("OutdatedDialogBody"));
}

TEST_F(ClientCycleTest, PublishedDataChangedUnderTheServerShowsTheSynchronisationError)
{
    // The server sends what it stored when it started; bytes changed there since then fail
    // the client's checks during the download.
    ServerSetup setup;
    setup.bundle = CORVANE_BUNDLE_DIR;
    setup.perFile = true;
    startServer(setup);
    QDirIterator stored(scratch.filePath(QStringLiteral("work")), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(stored.hasNext());
    QFile changed(stored.next());
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_GT(changed.size(), 2000);
    changed.seek(changed.size() / 2);
    changed.write(QByteArray(1000, 'x'));
    changed.close();

    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.mainWindowsShown, 0);
    ASSERT_FALSE(driver.shown.isEmpty());
    const QString errorBox =
        ClientDriver::box("SyncErrorDialogTitle", Dictionary::lookup("SyncErrorDialogBody", {""}));
    EXPECT_TRUE(driver.shown.last().startsWith(errorBox)) << driver.shown.join("; ").toStdString();
    EXPECT_GT(driver.shown.last().size(), errorBox.size()) << "the error's message";
    EXPECT_TRUE(QtUI::ResourceHandler::instance()->lastSynced().isEmpty());
    EXPECT_TRUE(noHostThreadLeft()) << runningHostThreads().join(' ').toStdString();
}

// What the terms say happens without consent is what the start-up then does.
TEST_F(ClientCycleTest, DecliningTheTermsStillAsksBeforeTheDownloadAsTheTermsSay)
{
    startLeanBundleServer();
    const QString terms = QStringLiteral("PrivacyDialogTitle");
    driver.answers[terms] = QStringLiteral("rejectButton");
    QString termsText;
    driver.onBox = [&](QWidget* box)
    {
        if (box->windowTitle() != Dictionary::lookup(terms))
            return;
        auto* text = box->findChild<QTextBrowser*>(QStringLiteral("textBrowser"));
        termsText = text->toPlainText();
        // The end of the text: what happens without consent.
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        guitest::grabWidget(box, QStringLiteral("client_terms_of_use"));
    };
    driver.onMainWindow = closeByEscape;
    EXPECT_EQ(runCycle(), 0);

    ASSERT_EQ(driver.shown.size(), 4) << driver.shown.join("; ").toStdString();
    EXPECT_EQ(driver.shown[1], ClientDriver::box(terms, QString()));
    EXPECT_TRUE(driver.shown[2].startsWith(ClientDriver::box("SyncLotDialogTitle", QString())));
    EXPECT_EQ(driver.mainWindowsShown, 1);
    EXPECT_FALSE(QtUI::ResourceHandler::instance()->isPrivacyAccepted());

    const QString declined = termsText.mid(termsText.indexOf(QLatin1String("If you do not accept")));
    ASSERT_NE(declined, termsText) << termsText.toStdString();
    for (const char* promise : {"only the diagnostic test", "downloads the test data", "asks you first",
                                "No description of your computer"})
        EXPECT_TRUE(declined.contains(QLatin1String(promise))) << promise;
    for (const char* broken : {"nothing is downloaded", "no test data", "stays empty"})
        EXPECT_FALSE(declined.contains(QLatin1String(broken))) << broken;
}

// Without consent the download is still only made after the question; declining it leads to
// the closing question, whose "No" asks again and whose "Yes" ends with nothing downloaded.
TEST_F(ClientCycleTest, DecliningTheDownloadAsksToCloseAndEndsWithNothingDownloaded)
{
    startLeanBundleServer();
    const QString download = QStringLiteral("SyncLotDialogTitle");
    const QString close = QStringLiteral("Close");
    driver.answers[QStringLiteral("PrivacyDialogTitle")] = QStringLiteral("rejectButton");
    driver.answers[download] = QStringLiteral("rejectButton");
    driver.answers[close] = QStringLiteral("rejectButton");
    int questions = 0;
    driver.onBox = [&](QWidget* box)
    {
        if (box->windowTitle() == Dictionary::lookup(download) && ++questions == 2)
            driver.answers[close] = QStringLiteral("acceptButton");
        if (box->windowTitle() == Dictionary::lookup(close) && questions == 2)
            guitest::grabWidget(box, QStringLiteral("client_download_declined_close"));
    };
    EXPECT_EQ(runCycle(), 0);

    const QString closing = ClientDriver::box(close, Dictionary::lookup("ConfirmDialogBody"));
    ASSERT_EQ(driver.shown.size(), 6) << driver.shown.join("; ").toStdString();
    for (int i : {2, 4})
        EXPECT_TRUE(driver.shown[i].startsWith(ClientDriver::box(download, QString()))) << i;
    EXPECT_EQ(driver.shown[3], closing);
    EXPECT_EQ(driver.shown[5], closing);
    EXPECT_EQ(driver.mainWindowsShown, 0);
    EXPECT_TRUE(guitest::filesBelow(synchronizedFolder()).empty());
    EXPECT_TRUE(QtUI::ResourceHandler::instance()->lastSynced().isEmpty());
    EXPECT_TRUE(noHostThreadLeft()) << runningHostThreads().join(' ').toStdString();
}

TEST_F(ClientCycleTest, TermsAcceptedOnTheOptionsPageRestartWithoutAnotherQuestion)
{
    startLeanBundleServer();
    declineTheTermsThenAcceptThemInTheSettings();
    EXPECT_EQ(runCycle(), QtUI::restartExitCode);
    ASSERT_GE(driver.shown.size(), 2);
    EXPECT_EQ(driver.shown.last(),
              ClientDriver::box("RestartDialogTitle", Dictionary::lookup("RestartDialogBody")));
    EXPECT_TRUE(QtUI::ResourceHandler::instance()->isPrivacyAccepted());

    driver.shown.clear();
    driver.onMainWindow = closeByEscape;
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.mainWindowsShown, 2);
    EXPECT_EQ(driver.shown, QStringList{ClientDriver::box("Close", Dictionary::lookup("ConfirmDialogBody"))});
}

// The user's files as a full disk or a damaged folder leaves them, tried as a user starts the program.
using UserFilesClient = ClientCycleTest;

TEST_F(UserFilesClient, FifoAtTheSettingsFileStillShowsTheFirstWindow)
{
    const QString settings = clientFolders(false).settingsFile;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    ASSERT_EQ(mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    driver.answers["LicenseDialogTitle"] = QStringLiteral("rejectButton");
    driver.onBox = [](QWidget* box)
    { guitest::grabWindow(box, QStringLiteral("client_settings_fifo_first_window")); };

    guitest::FifoWatchdog watchdog(settings);
    EXPECT_EQ(runCycle(), 0);
    EXPECT_TRUE(watchdog.endedInTime()) << "the start hung on the settings FIFO";
    // The consent could not be read: the licence is the first window, as on a first start. Declined,
    // nothing is stored, and the reads moved nothing: the FIFO is where it was.
    EXPECT_EQ(driver.shown, QStringList{ClientDriver::box("LicenseDialogTitle", QString())});
    struct stat kept;
    EXPECT_EQ(lstat(QFile::encodeName(settings).constData(), &kept), 0);
    EXPECT_TRUE(S_ISFIFO(kept.st_mode)) << "left where it is";
    EXPECT_FALSE(QFileInfo::exists(settings + ".broken"));
    EXPECT_TRUE(logText().contains("Skipped " + QtUI::ResourceHandler::maskHomePath(settings)))
        << logText().toStdString();
}

void plant(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
}

// Every file below folder, hidden ones too, by its path from there.
QStringList namesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

TEST_F(UserFilesClient, WhatKilledWritersLeftBesideTheSettingsIsGoneAfterTheNextStart)
{
    const QString settings = clientFolders(false).settingsFile;
    const QString folder = QFileInfo(settings).absolutePath();
    const QString name = QFileInfo(settings).fileName();
    const QString gone = QString::number(zutest::endedProcess());
    plant(folder + "/." + name + "." + gone + ".3.part", "[General]\neula=left\n");
    // An earlier version's scratch folder: nothing proves it a writer's, so it stays.
    plant(folder + "/." + name + "." + gone + ".1.scratch/settings.conf", "[General]\neula=left\n");
    plant(folder + "/." + name + ".notes", "the user's");
    driver.answers["LicenseDialogTitle"] = QStringLiteral("rejectButton");

    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(namesBelow(folder),
              QStringList({"." + name + "." + gone + ".1.scratch/settings.conf", "." + name + ".notes"}));
}

// Runs the case named again in a process of its own, which sets its mounts apart before its first
// thread (OwnMounts.h), and takes its outcome: its output joins this one's. Its watchdog outlasts
// those of the start-up cycles the case runs there, which say what hung.
void runInOwnMounts(const QString& caseName)
{
    zutest::Program self({std::filesystem::read_symlink("/proc/self/exe").string(),
                          "--gtest_filter=" + caseName.toStdString()},
                         {"CORVANE_TEST_OWN_MOUNTS=1"});
    self.errorsWithOutput = true;
    zutest::ChildProcess process(self, std::chrono::minutes(15));
    const zutest::ChildEnd& end = process.end();
    std::fwrite(end.said.data(), 1, end.said.size(), stdout);
    ASSERT_NE(end.how, zutest::ChildEnd::HUNG) << "the case's own process hung";
    if (end.said.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << "skipped in its own process";
    EXPECT_TRUE(end.exitedWith(0)) << "it failed in its own process: " << end.why;
}

// The settings' disk of a case in a process of its own: where this is not that process, the case is
// run there (runInOwnMounts) and false says it ends here. There, the mounts set apart (apart says
// why not, and the case skips) and a small file system mounted at ~/full-disk, whose folder config
// is the configuration folder (XDG_CONFIG_HOME); false, failed, when that cannot be mounted.
bool onASettingsDiskOfItsOwn(const QString& caseName, std::string& apart, QString& disk)
{
    if (!qEnvironmentVariableIsSet("CORVANE_TEST_OWN_MOUNTS"))
    {
        runInOwnMounts(caseName);
        return false;
    }
    apart = guitest::enterOwnMounts();
    disk = QDir::homePath() + QStringLiteral("/full-disk");
    if (!apart.empty())
        return true;
    if (const std::string mounted = guitest::mountSmallFileSystem(disk, 512 * 1024); !mounted.empty())
    {
        ADD_FAILURE() << "no small file system at " << disk.toStdString() << ": " << mounted;
        return false;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk + QStringLiteral("/config")));
    return true;
}

// The settings' disk full, as a user meets it: the configuration and the temporary folder on one
// file system, filled to its last byte after the consent was given. The program reads the consent
// and shows the main window, not the licence; the version the start then synchronises is not
// stored, which the log names: no choice of the user's, so no box says that it holds.
TEST_F(UserFilesClient, ConsentStoredOnAFullDiskShowsTheMainWindow)
{
    std::string apart;
    QString disk;
    if (!onASettingsDiskOfItsOwn(QStringLiteral("UserFilesClient.ConsentStoredOnAFullDiskShowsTheMainWindow"),
                                 apart, disk))
        return;
    if (!apart.empty())
        GTEST_SKIP() << "no file system of the case's own: " << apart;
    const QString config = disk + QStringLiteral("/config");
    const QString temporary = disk + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(temporary));
    const QString settings = clientFolders(true).settingsFile;
    ASSERT_TRUE(settings.startsWith(config)) << settings.toStdString();
    const QByteArray stored = bytesOf(settings);
    // The server keeps its files where the case's are; the program's temporary folder is the full one.
    startLeanBundleServer();
    qputenv("TMPDIR", QFile::encodeName(temporary));
    ASSERT_EQ(guitest::fillFileSystem(disk), "");

    driver.onMainWindow = [](QtUI::MainWindow* window)
    {
        guitest::grabWindow(window, QStringLiteral("client_settings_disk_full_main_window"));
        closeByEscape(window);
    };
    EXPECT_EQ(runCycle(), 0);

    EXPECT_EQ(driver.mainWindowsShown, 1) << driver.shown.join("; ").toStdString();
    const QString notSaved =
        ClientDriver::box("SettingsNotSavedDialogTitle", Dictionary::lookup("SettingsNotSavedDialogBody"));
    EXPECT_EQ(driver.shown.filter(Dictionary::lookup("LicenseDialogTitle")), QStringList());
    EXPECT_EQ(driver.shown.filter(Dictionary::lookup("PrivacyDialogTitle")), QStringList());
    EXPECT_FALSE(driver.shown.contains(notSaved)) << driver.shown.join("; ").toStdString();
    EXPECT_EQ(bytesOf(settings), stored) << "the settings as they were";
    const QString log = logText();
    EXPECT_FALSE(log.contains(QLatin1String("Cannot read the settings file"))) << log.toStdString();
    const QStringList notStored =
        log.split(QLatin1Char('\n'))
            .filter(QLatin1String("the settings file ") + QtUI::HostFolders::maskHomePath(settings))
            .filter(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(notStored.size(), 1) << log.toStdString();
}

// The consent given where the settings' disk is full from the first start on (the configuration on
// a small file system filled to its last byte): the licence accepted at the start, the terms
// declined there and accepted on the options page, neither saved, and the user told so once for the
// cause, after the first. The restart that follows holds them, as the box says: neither is asked
// again, no test row waits for the terms, and a test can be started. The settings file stays as it
// was, absent.
TEST_F(UserFilesClient, ConsentGivenOnAFullDiskHoldsAfterTheRestart)
{
    std::string apart;
    QString disk;
    if (!onASettingsDiskOfItsOwn(
            QStringLiteral("UserFilesClient.ConsentGivenOnAFullDiskHoldsAfterTheRestart"), apart, disk))
        return;
    if (!apart.empty())
        GTEST_SKIP() << "no file system of the case's own: " << apart;
    const QString settings = clientFolders(false).settingsFile;
    ASSERT_TRUE(settings.startsWith(disk + QStringLiteral("/config"))) << settings.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    startLeanBundleServer();
    ASSERT_EQ(guitest::fillFileSystem(disk), "");

    const QString terms = declineTheTermsThenAcceptThemInTheSettings();
    EXPECT_EQ(runCycle(), QtUI::restartExitCode);
    const QString notSaved =
        ClientDriver::box("SettingsNotSavedDialogTitle", Dictionary::lookup("SettingsNotSavedDialogBody"));
    const QStringList first = driver.shown;
    ASSERT_GE(first.size(), 5) << first.join("; ").toStdString();
    EXPECT_EQ(first[0], ClientDriver::box("LicenseDialogTitle", QString()));
    EXPECT_EQ(first[1], notSaved);
    EXPECT_EQ(first[2], ClientDriver::box(terms, QString()));
    EXPECT_EQ(
        first.mid(first.size() - 2),
        QStringList({ClientDriver::box(terms, QString()),
                     ClientDriver::box("RestartDialogTitle", Dictionary::lookup("RestartDialogBody"))}));
    EXPECT_EQ(first.count(notSaved), 1) << first.join("; ").toStdString();

    // Asked again, the terms are declined, so that the case sees it rather than waits.
    driver.shown.clear();
    driver.answers[terms] = QStringLiteral("rejectButton");
    int rowsWaitingForTheTerms = -1;
    std::vector<std::string> started;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        rowsWaitingForTheTerms = rowsWithStatus(window, "STATUS_ALLOW_OUT_TRAFFIC");
        // The run itself is another case's: the start the home page hands on is taken here.
        QObject::disconnect(window->homePage(), &QtUI::HomePage::startButtonClicked, nullptr, nullptr);
        QObject::connect(window->homePage(), &QtUI::HomePage::startButtonClicked,
                         [&started](const std::vector<std::string>& ids) { started = ids; });
        QTest::mouseClick(window->homePage()->findChild<QPushButton*>(QStringLiteral("startButton")),
                          Qt::LeftButton);
        closeByEscape(window);
    };
    EXPECT_EQ(runCycle(), 0);

    EXPECT_EQ(driver.mainWindowsShown, 2);
    EXPECT_EQ(driver.shown.filter(Dictionary::lookup("LicenseDialogTitle")), QStringList())
        << driver.shown.join("; ").toStdString();
    EXPECT_EQ(driver.shown.filter(Dictionary::lookup(terms)), QStringList())
        << driver.shown.join("; ").toStdString();
    EXPECT_EQ(driver.shown.filter(Dictionary::lookup("PrivacyNotAcceptedTitle")), QStringList());
    EXPECT_EQ(rowsWaitingForTheTerms, 0);
    EXPECT_FALSE(started.empty()) << "no test started";
    EXPECT_FALSE(QFileInfo::exists(settings)) << "nothing stored, nothing left";
}

// The login-token file of the network library, tried as a user starts the program.
using FileLayerLoginTokenClient = ClientCycleTest;

TEST_F(FileLayerLoginTokenClient, FifoAtTheTokenFileStillShowsTheMainWindow)
{
    const QString output = clientFolders(true).output;
    const QString token = output + QStringLiteral("/servlo-session.json");
    ASSERT_TRUE(QDir().mkpath(output));
    ASSERT_EQ(mkfifo(QFile::encodeName(token).constData(), 0600), 0);
    startLeanBundleServer();
    bool loggedIn = true;
    driver.onMainWindow = [&loggedIn](QtUI::MainWindow* window)
    {
        loggedIn = QtUI::NetworkManager::instance()->isLoggedIn();
        guitest::grabWindow(window, QStringLiteral("client_token_fifo_main_window"));
        closeByEscape(window);
    };

    guitest::FifoWatchdog watchdog(token);
    EXPECT_EQ(runCycle(), 0);
    EXPECT_TRUE(watchdog.endedInTime()) << "the start hung on the token FIFO";
    EXPECT_EQ(driver.mainWindowsShown, 1) << driver.shown.join("; ").toStdString();
    EXPECT_FALSE(loggedIn) << "as if no login were remembered";
    struct stat aside;
    EXPECT_EQ(lstat(QFile::encodeName(token + ".broken").constData(), &aside), 0);
    EXPECT_TRUE(S_ISFIFO(aside.st_mode)) << "kept aside, never deleted";
    QFile requestLog(output + QStringLiteral("/servlo.log"));
    ASSERT_TRUE(requestLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(requestLog.readAll().contains("Skipped the remembered login servlo-session.json"));
}

TEST_F(UserFilesClient, TruncatedSessionFileLeavesTheOtherSessionsShown)
{
    const ClientFolders folders = clientFolders(true);
    // Three earlier runs of the mining test; the middle one's result cut short, as a full disk
    // left it before results were written whole.
    const QString sessions[] = {"2024-05-01_10-00-00", "2024-05-02_10-00-00", "2024-05-03_10-00-00"};
    for (const QString& session : sessions)
    {
        tfw::TestResult result;
        result.test_id = "cl_tollek";
        result.status = tfw::TestResult::OK;
        result.score = 1000.0;
        result.unit = "mhash/sec";
        const QByteArray text = QByteArray::fromStdString(tfw::writeTestResultList({result}, false));
        const QString folder = folders.results + "/" + session;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/cl_tollek.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(session == sessions[1] ? text.left(text.size() / 2) : text);
    }
    const QString broken = folders.results + "/" + sessions[1] + "/cl_tollek.json";

    startLeanBundleServer();
    QStringList rows;
    QString setAsideLine;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("resultsButton")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->resultsPage()->isVisible(); }, stateWaitMs));
        for (const auto* row : window->resultsPage()->findChildren<ResultsHistoryItemWidget*>())
            if (row->isVisible())
                rows << row->majorText();
        const auto* line = window->resultsPage()->findChild<QLabel*>(QStringLiteral("setAsideLabel"));
        if (line->isVisible())
            setAsideLine = line->text();
        guitest::grabWindow(window, QStringLiteral("client_results_with_a_truncated_session"));
        closeByEscape(window);
    };
    EXPECT_EQ(runCycle(), 0);
    ASSERT_EQ(driver.mainWindowsShown, 1) << driver.shown.join("; ").toStdString() << '\n'
                                          << logText().toStdString();

    // The best results, then the other two sessions, newest first.
    const QString format = QtUI::ResourceHandler::instance()->getDisplayDateFormat();
    const auto shown = [&format](const QString& session)
    { return QDateTime::fromString(session, "yyyy-MM-dd_hh-mm-ss").toString(format); };
    EXPECT_EQ(rows, (QStringList{Dictionary::lookup("BestResults"),
                                 Dictionary::lookup("LatestResults") + " - " + shown(sessions[2]),
                                 shown(sessions[0])}));
    // The page says which one is missing, by the date its row had.
    EXPECT_EQ(setAsideLine, Dictionary::lookup("ResultsSetAside", {shown(sessions[1])}));
    const QString log = logText();
    EXPECT_TRUE(log.contains("Skipped " + QtUI::ResourceHandler::maskHomePath(broken))) << log.toStdString();
    EXPECT_TRUE(QFileInfo(broken + ".broken").isFile()) << "kept aside, never deleted";
}

// The program told to end by its user's session, as a logout (SIGTERM) or a closed terminal (SIGHUP)
// does: the real program, out of its "bin" folder so that its output folder is this case's, with a
// temporary folder of its own and no session bus, while it waits for an answer nobody gives.
using ClientEnding = ClientCycleTest;

TEST_F(ClientEnding, ToldToEndTheProgramEndsAsAQuitAndLeavesNothingBehind)
{
    const struct
    {
        const char* name;
        // Else it waits at the licence, the first window of a first start: before any other row.
        bool consentGiven;
        bool hangUpIgnored; // started as nohup starts it
        std::vector<int> sent;
        const char* heard;
    } cases[] = {
        {"a closed terminal at the licence", false, false, {SIGHUP}, "SIGHUP"},
        {"a logout at the network error's box", true, false, {SIGTERM}, "SIGTERM"},
        {"a closed terminal under nohup, then a logout", true, true, {SIGHUP, SIGTERM}, "SIGTERM"},
    };
    const QString program = programOutOfBin();
    ASSERT_FALSE(program.isEmpty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ClientFolders folders = clientFolders(c.consentGiven);
        const QString temporary = scratch.filePath(QStringLiteral("tmp-") + QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(temporary));
        const LeftProcesses left;
        EndingClient client(temporary);
        if (c.hangUpIgnored)
            ASSERT_TRUE(client.start(QStringLiteral("nohup"), {program}));
        else
            ASSERT_TRUE(client.start(program, QStringList()));
        // It waits at the network error's box, or at the licence once its socket for a second start
        // listens.
        const bool waiting = client.waitFor(
            [&](const QByteArray& output)
            {
                return c.consentGiven ? output.contains("[SplashScreen] Network error")
                                      : !QDir(temporary)
                                             .entryList({QStringLiteral("corvane-*")}, QDir::System)
                                             .isEmpty();
            });
        EXPECT_TRUE(waiting) << client.output.toStdString();
        client.send(c.sent);
        ASSERT_TRUE(client.waitForEnd()) << client.output.toStdString();
        expectEndedAsAQuit(client, c.heard, temporary, folders, left);
    }
}

// Once the OpenCL runtime has compiled a kernel, its compiler's handlers for the end signals stand
// over whatever the program installed: the client's entry in a test program that holds the quit up,
// out of a folder of its own, waiting at the network error's box after a compile. The installed
// client's own cases are InstalledClientAfterACompile's (ClientInTerminalTest.cpp).
class ClientEndingAfterACompile : public ClientCycleTest
{
protected:
    // Started, compiled and waiting, the compiler's handlers installed; false, and why, otherwise.
    ::testing::AssertionResult startAndCompile(EndingClient& client, const QStringList& arguments)
    {
        const QString program = programOutOfBin(QStringLiteral(CORVANE_CLIENT_AFTER_A_COMPILE));
        if (program.isEmpty())
            return ::testing::AssertionFailure() << "the program could not be laid out";
        // A kernel cache of its own, empty: the runtime compiles rather than loads.
        const QString kernels = scratch.filePath(QStringLiteral("kernels-%1").arg(++starts));
        client.environment.push_back("POCL_CACHE_DIR=" + kernels.toStdString());
        if (!QDir().mkpath(kernels) || !client.start(program, arguments))
            return ::testing::AssertionFailure() << "the program did not start";
        if (!client.waitFor([](const QByteArray& output) { return output.contains("[case] built"); }))
            return ::testing::AssertionFailure() << "no kernel built: " << client.output.toStdString();
        // Nothing of the program's catches SIGQUIT: the runtime's compiler does.
        if (caughtSignals(client.pid()).count(SIGQUIT) == 0)
            return ::testing::AssertionFailure() << "the compiler installed no handler of its own";
        return ::testing::AssertionSuccess();
    }

    int starts = 0;
};

// Ctrl-C pressed again while the quit it began hangs: the process ends at once, killed by SIGINT as
// most programs are.
TEST_F(ClientEndingAfterACompile, ASecondCtrlCEndsAHeldUpQuitAtOnce)
{
    clientFolders(true);
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const LeftProcesses left;
    EndingClient client(temporary);
    ASSERT_TRUE(startAndCompile(client, {QStringLiteral("--hold-the-quit")}));
    client.send({SIGINT});
    ASSERT_TRUE(client.waitFor([](const QByteArray& output) { return output.contains("[case] quit held"); }))
        << client.output.toStdString();
    client.send({SIGINT});
    ASSERT_TRUE(client.waitForEnd()) << client.output.toStdString();
    EXPECT_EQ(client.end().how, zutest::ChildEnd::SIGNALLED) << client.end().why << '\n'
                                                             << client.output.toStdString();
    EXPECT_EQ(client.end().status, SIGINT) << "killed by the signal";
    EXPECT_EQ(left.named(), QStringList());
}

} // namespace
