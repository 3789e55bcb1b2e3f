#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/client/ClientDriver.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "zu/EndSignals.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The step line of the page's loading screen; empty without one.
QString stepLine(const QtUI::BenchmarkPage* page)
{
    const LoadingScreen* screen = page->loadingScreen();
    return screen ? screen->findChild<QLabel*>(QStringLiteral("stepLabel"))->text() : QString();
}

// The whole program from its entry, on a display of its own and against a real server that
// publishes the lean bundle: the main window the start-up shows, and a run started on it.
class ClientRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        corvane::testing::ServerSetup setup;
        setup.bundle =
            leanBundleCopy(CORVANE_BUNDLE_DIR, scratch.filePath(QStringLiteral("lean-bundle")).toStdString());
        server = std::make_unique<corvane::testing::ServerProcess>(scratch.path().toStdString(), setup);
        qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(server->clientUrl()));
    }

    int runCycle()
    {
        static char name[] = "corvane_client";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        return guitest::untilTheProgramEnds("a start-up cycle",
                                            [] { return QtUI::runClientCycle(argc, argv); });
    }

    QTemporaryDir scratch;
    std::unique_ptr<corvane::testing::ServerProcess> server;
    ClientDriver driver;
};

} // namespace

// The user starts a run on the main window the splash screen handed over to: the run's window lies
// above everything of the desktop, the panels its window manager keeps on top included, from the
// first loading screen on. Looked at until nothing covers it, or until the first test has started,
// past which the manager stacks nothing anew.
TEST_F(ClientRun, AFirstRunLiesAboveEveryPanelOfTheDesktop)
{
    std::vector<std::string> over = {"not looked at"};
    bool fullScreen = false;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        QtUI::BenchmarkPage* page = window->benchmarkPage();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QTest::mouseClick(window->homePage()->findChild<QPushButton*>(QStringLiteral("startButton")),
                          Qt::LeftButton);
        const auto started = [page]
        { return page->glWidget() && page->loadingScreen() && !page->loadingScreen()->isVisible(); };
        guitest::waitUntil(
            [&]
            {
                fullScreen = window->isFullScreen() && window->size() == screen;
                over = guitest::windowsOver(window);
                return fullScreen && (over.empty() || started());
            },
            guitest::runTimeoutMs);
        guitest::grabScreen(QStringLiteral("client_first_run_over_the_desktop"));
        // Escape stops and discards the run; Escape on the home page then asks to close, "Yes".
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        guitest::waitUntil([window] { return !window->isFullScreen(); }, guitest::runTimeoutMs);
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    };
    EXPECT_EQ(runCycle(), 0);
    EXPECT_EQ(driver.mainWindowsShown, 1);
    EXPECT_TRUE(fullScreen) << "the run's window full screen";
    EXPECT_TRUE(over.empty()) << "over the run's window: " << testing::PrintToString(over);
}

// The user clicks Start on the main window of a first run on this device, its kernel cache empty:
// the run's page is first painted with its loading screen over it, never as the black page behind.
// The first test, held in its first program build, says so under its name (step 2, after opening
// the device); let go, its line goes on to a later step before its timed work begins, and names
// no step once that work has begun: every step it named had ended by then, its last kernel
// compile included. The screen is saved right after the click, and the loading screen at both
// moments.
TEST_F(ClientRun, StartPaintsTheLoadingScreenFirstAndItCountsTheFirstRunsSteps)
{
    guitest::FirstRunHeld first;
    ASSERT_TRUE(first.held());
    int paints = 0;
    bool firstPaintCovered = false;
    QString held;
    QString later;
    QString atStart = QStringLiteral("not started");
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        QtUI::BenchmarkPage* page = window->benchmarkPage();
        new guitest::EventWatcher(page, QEvent::Paint,
                                  [&]
                                  {
                                      if (paints++ == 0)
                                          firstPaintCovered =
                                              page->loadingScreen() && page->loadingScreen()->isVisible() &&
                                              page->loadingScreen()->geometry() == page->rect();
                                  });
        QTest::mouseClick(window->homePage()->findChild<QPushButton*>(QStringLiteral("startButton")),
                          Qt::LeftButton);
        guitest::grabScreen(QStringLiteral("client_start_first_paint"));
        const auto started = [page]
        { return page->glWidget() && page->loadingScreen() && !page->loadingScreen()->isVisible(); };
        guitest::waitUntil([&] { return stepLine(page).startsWith(QStringLiteral("Building program ")); },
                           guitest::runTimeoutMs);
        held = stepLine(page);
        if (page->loadingScreen())
            guitest::grabWidget(page->loadingScreen(), QStringLiteral("loadingscreen_first_run_step_held"));
        first.build.release();
        guitest::waitUntil([&] { return (!stepLine(page).isEmpty() && stepLine(page) != held) || started(); },
                           guitest::runTimeoutMs);
        later = stepLine(page);
        if (page->loadingScreen())
            guitest::grabWidget(page->loadingScreen(), QStringLiteral("loadingscreen_first_run_step_later"));
        // The screen is hidden, with the line the page set last, in the look that saw the test's
        // timed work begun.
        if (guitest::waitUntil(started, guitest::runTimeoutMs))
            atStart = stepLine(page);
        // Escape stops and discards the run; Escape on the home page then asks to close, "Yes".
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        guitest::waitUntil([window] { return !window->isFullScreen(); }, guitest::runTimeoutMs);
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    };
    EXPECT_EQ(runCycle(), 0);
    EXPECT_GT(paints, 0);
    EXPECT_TRUE(firstPaintCovered) << "the page's first paint showed its loading screen over it";
    const QRegularExpression step(QStringLiteral("^(Building program|Compiling kernel|Loading|Warming up) "
                                                 "\\S.*, step (\\d+)$"));
    const QRegularExpressionMatch heldStep = step.match(held);
    ASSERT_TRUE(heldStep.hasMatch()) << held.toStdString();
    EXPECT_TRUE(held.startsWith(QStringLiteral("Building program "))) << held.toStdString();
    EXPECT_EQ(heldStep.captured(2), QStringLiteral("2")) << held.toStdString();
    const QRegularExpressionMatch laterStep = step.match(later);
    ASSERT_TRUE(laterStep.hasMatch()) << later.toStdString();
    EXPECT_GT(laterStep.captured(2).toInt(), 2) << later.toStdString();
    EXPECT_EQ(atStart.toStdString(), "") << "the line when the timed work began";
}

// The user's session tells the program to end (a logout's SIGTERM, Ctrl-\'s SIGQUIT) while a test of
// the run is under way, its kernels compiled: the run is stopped as Escape stops it, nothing of it is
// saved, the log says why, and the program ends as after a quit.
class ClientRunToldToEnd : public ClientRun, public ::testing::WithParamInterface<int>
{
};

TEST_P(ClientRunToldToEnd, ARunToldToEndStopsAsEscapeStopsItAndSavesNothing)
{
    const int signal = GetParam();
    bool testUnderWay = false;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        QtUI::BenchmarkPage* page = window->benchmarkPage();
        QTest::mouseClick(window->homePage()->findChild<QPushButton*>(QStringLiteral("startButton")),
                          Qt::LeftButton);
        testUnderWay = guitest::waitUntil([page] { return page->glWidget() && !page->isStopped(); },
                                          guitest::runTimeoutMs);
        // What the program does next is its own: the cycle ends without another step of the case.
        ::kill(::getpid(), signal);
    };
    EXPECT_EQ(runCycle(), 0);
    EXPECT_TRUE(testUnderWay) << "a test under way when the program was told to end";
    const QString log = logText();
    const QString told = QStringLiteral("[DesktopClient] Told to end (SIG%1)").arg(sigabbrev_np(signal));
    EXPECT_TRUE(log.contains(told)) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("[BenchmarkPage] The run was stopped: the program was told to end.")))
        << log.toStdString();
    EXPECT_TRUE(guitest::filesBelow(QtUI::ResourceHandler::instance()->getResultsPath()).empty())
        << "no session saved";
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ClientRunToldToEnd, ::testing::Values(SIGTERM, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return std::string(sigabbrev_np(info.param)); });

// As the program's main: the end signals blocked before any thread starts, so that the program run
// here hears them as it does on its own.
int main(int argc, char** argv)
{
    zu::blockEndSignals();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
