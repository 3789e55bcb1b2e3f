#include "ClientDriver.h"
#include "GuiTest.h"
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/ClientEntry.h"
#include "qtuimodule/common/DatabaseManager.h"
#include "qtuimodule/common/DeviceWidget.h"
#include "qtuimodule/common/Dictionary.h"
#include "qtuimodule/common/HomePage.h"
#include "qtuimodule/common/MainWindow.h"
#include "qtuimodule/common/ResourceHandler.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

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
    for (int i = 0; i < 100 && !runningHostThreads().isEmpty(); ++i)
        QThread::msleep(50);
    return runningHostThreads().isEmpty();
}

// The whole program from its entry: a fresh home (each case is a process of its own), the
// program's folders laid out below it, and a real server.
class ClientCycleTest : public ::testing::Test
{
protected:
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

    int runCycle()
    {
        static char name[] = "corvane_client";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        return QtUI::runClientCycle(argc, argv);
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
            guitest::grabScreen(QStringLiteral("client_download_question"));
    };
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        homeShown = window->currentPage() == window->homePage();
        compareLoaded = QtUI::DatabaseManager::instance()->isLoaded();
        QTest::qWait(300);
        guitest::grabScreen(QStringLiteral("client_first_start"));
        // The device rows are in the selection panel.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("selectButton")), Qt::LeftButton);
        QTest::qWaitFor(
            [&]
            {
                const auto rows = window->homePage()->findChildren<DeviceWidget*>();
                return !rows.isEmpty() && rows.first()->isVisible();
            },
            10000);
        deviceRows = window->homePage()->findChildren<DeviceWidget*>().size();
        QTest::qWait(300);
        guitest::grabScreen(QStringLiteral("client_first_start_devices"));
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
    startBundleServer();
    driver.answers["LicenseDialogTitle"] = QStringLiteral("rejectButton");
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.shown, QStringList{ClientDriver::box("LicenseDialogTitle", QString())});
    EXPECT_EQ(driver.mainWindowsShown, 0);
    EXPECT_EQ(QSettings().allKeys(), QStringList());
    EXPECT_TRUE(guitest::filesBelow(synchronizedFolder()).empty());
}

TEST_F(ClientCycleTest, NoServerRunningShowsTheNetworkError)
{
    qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(ServerProcess::unusedUrl()));
    expectFailureBox(QString(), QStringLiteral("NETWORK_ERROR"));
}

TEST_F(ClientCycleTest, AServerThatWantsANewerProgramShowsTheOutdatedBox)
{
    ServerSetup setup;
    setup.bundle = CORVANE_BUNDLE_DIR;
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

TEST_F(ClientCycleTest, TermsAcceptedOnTheOptionsPageRestartWithoutAnotherQuestion)
{
    startBundleServer();
    const QString terms = QStringLiteral("PrivacyDialogTitle");
    driver.answers[terms] = QStringLiteral("rejectButton");
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        driver.answers[terms] = QStringLiteral("acceptButton");
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("settingsButton")), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("readPrivacyButton")),
                          Qt::LeftButton);
    };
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

} // namespace
