#include "qtuimodule/common/benchmark/BenchmarkPage.h"

#include "platform/guard/DisplayTimeouts.h"
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/TestMode.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/RunFixture.h"
#include "qtuimodule/common/test/pages/HeldBuildTest.h"
#include "testfw/Descriptor.h"
#include "testfw/TestResult.h"
#include "testfw/hostapp/qt/GLWidget.h"
#include "zu/testing/Watchdog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using guitest::FirstRunHeld;
using QtUI::BenchmarkPage;
using QtUI::ResourceHandler;
using tfw::TestResult;

namespace
{

// Where the mining test's picture lies in the window's image: the bounds of the pixels of the area
// that are not black (the picture has none), relative to the area.
QRect drawnPicture(const QImage& image, const QRect& area)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
    {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if ((row[x] & 0xffffff) != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (left > right)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(-area.topLeft());
}

// The mining picture (384 x 216) letterboxed into an area of the size given.
QRect pictureLetterbox(const QSize& area)
{
    const QSize fitted = QSize(384, 216).scaled(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
}

// Equal but for a pixel at each edge: the renderer rounds the letterbox its own way.
bool nearlyEqual(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

// One page inside a main window, run against the real plug-ins with the bundle's data.
class BenchmarkRun : public guitest::RunFixture
{
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        cacheFolderAtStart = qgetenv("POCL_CACHE_DIR");
        resourceHandler->loadTestList();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        ASSERT_TRUE(resourceHandler->getOutputPath().startsWith(QDir::homePath()));

        // A value of our own, so that putting it back is seen.
        savedTimeout = timeouts.screenSaverTimeout();
        ASSERT_TRUE(savedTimeout.has_value());
        ASSERT_TRUE(timeouts.setScreenSaverTimeout(1234));
        TestMode::instance()->configure(resourceHandler->getLogsPath().toStdString(), TestMode::Timeouts);

        // The main window is on screen before a run at its own size, as in the program; the run
        // asks the window manager for full screen.
        window.resize(1280, 768);
        showWindow();
        addBenchmarkPage();
        benchmark->onDeviceIndexReceived(0);
        QObject::connect(benchmark, &BenchmarkPage::benchmarkFinished,
                         [this](const tfw::TestResultList& results) { finished.push_back(results); });
        QObject::connect(benchmark, &BenchmarkPage::benchmarkClosed, [this] { events.push_back("closed"); });
        QObject::connect(benchmark, &BenchmarkPage::focusLost, [this] { ++focusLost; });
        QObject::connect(benchmark, &BenchmarkPage::enableStartButton,
                         [this](bool enable) { events.push_back(enable ? "enable" : "disable"); });
    }

    void TearDown() override
    {
        RunFixture::TearDown();
        if (savedTimeout)
            timeouts.setScreenSaverTimeout(*savedTimeout);
        // A case that points the runs at a kernel cache of its own puts the suite's back.
        EXPECT_EQ(qgetenv("POCL_CACHE_DIR"), cacheFolderAtStart);
    }

    void start(const std::vector<std::string>& ids) { benchmark->onStartButtonClicked(ids); }

    // Waits until the running test's timed work has begun (its loading screen is hidden).
    bool waitTestStarted()
    {
        return guitest::waitUntil(
            [this] {
                return benchmark->glWidget() && benchmark->loadingScreen() &&
                       !benchmark->loadingScreen()->isVisible();
            },
            guitest::runTimeoutMs);
    }

    bool waitLoadingScreenShown()
    {
        return guitest::waitUntil(
            [this] { return benchmark->loadingScreen() && benchmark->loadingScreen()->isVisible(); },
            guitest::runTimeoutMs);
    }

    // The test is made and its thread runs, its loading screen still up.
    bool waitTestPreparing()
    {
        return guitest::waitUntil(
            [this] {
                return benchmark->glWidget() && benchmark->loadingScreen() &&
                       benchmark->loadingScreen()->isVisible();
            },
            guitest::runTimeoutMs);
    }

    // The test's picture on the display: the loading screen's white text panel has left it and the
    // test's widget shows more than one colour. A busy machine may take a while; false when the
    // test ended first. The window as last grabbed is left in the image.
    bool waitDrawing(QImage& screen, const QString& name)
    {
        const auto whiteSamples = [](const QImage& image)
        {
            int white = 0;
            for (int y = 0; y < image.height(); y += 4)
            {
                for (int x = 0; x < image.width(); x += 4)
                    white += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            }
            return white;
        };
        const auto drawn = [&]
        {
            const GLWidget* picture = benchmark->glWidget();
            if (!picture)
                return false;
            screen = guitest::grabWindow(&window, name);
            const QRect area(picture->mapTo(&window, QPoint(0, 0)), picture->size());
            return whiteSamples(screen) < screen.width() * screen.height() / 16 / 20 && !area.isEmpty() &&
                   !guitest::isSingleColour(screen, area);
        };
        guitest::waitUntil([&] { return !benchmark->glWidget() || drawn(); }, guitest::runTimeoutMs);
        return drawn();
    }

    // Waits until the test's picture fills the letterbox of its widget's size now, whatever size
    // the test took when it started; false when it does not. The window as last grabbed is saved.
    bool waitPictureFillsItsWidget(const QString& name)
    {
        QRect drawn;
        QRect expected;
        const bool filled = guitest::waitUntil(
            [&]
            {
                const GLWidget* picture = benchmark->glWidget();
                if (!picture)
                    return false;
                const QImage image = guitest::grabWindow(&window, name);
                const QRect area(picture->mapTo(&window, QPoint(0, 0)), picture->size());
                drawn = drawnPicture(image, area);
                expected = pictureLetterbox(area.size());
                return nearlyEqual(drawn, expected);
            },
            guitest::runTimeoutMs);
        if (!filled)
            ADD_FAILURE() << "the picture lies at " << guitest::describe(drawn) << ", its letterbox at "
                          << guitest::describe(expected);
        return filled;
    }

    // A key as the user presses it: to whatever has the focus in the main window.
    void press(Qt::Key key) { QTest::keyClick(window.windowHandle(), key); }

    QString preparingLine() const
    {
        return benchmark->loadingScreen()->findChild<QLabel*>("preparingLabel")->text();
    }

    // A run of the mining test and the diagnostic, whose mining test was skipped once: its result
    // is CANCELLED, the diagnostic's OK, in one session.
    void expectMiningSkippedOnce(int skips) const
    {
        EXPECT_EQ(skips, 1);
        ASSERT_EQ(finished.size(), 1u);
        ASSERT_EQ(finished.front().size(), 2u);
        EXPECT_EQ(finished.front()[0][0].status, TestResult::CANCELLED);
        EXPECT_EQ(finished.front()[1][0].status, TestResult::OK) << finished.front()[1][0].error_string;
        EXPECT_EQ(sessionFolders().size(), 1);
    }

    QStringList sessionFolders() const
    {
        return QDir(resourceHandler->getResultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Starts the mining test, held in its program build: the loading screen shows until the page
    // says that the test stops, when the build goes on.
    void startHeldInItsBuild(FirstRunHeld& first)
    {
        ASSERT_TRUE(first.held());
        guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
        start({"cl_tollek"});
        ASSERT_TRUE(waitTestPreparing());
        QObject::connect(benchmark->loadingScreen(), &LoadingScreen::stopping,
                         [&first] { first.build.release(); });
    }

    // Once the program saw its window lose the focus, waits until the page has looked who has it a
    // while after the loss and again while a window of nobody's has it: its decision is then done.
    void waitFocusLooked()
    {
        ASSERT_TRUE(guitest::waitUntil([&] { return QApplication::activeWindow() == nullptr || closed > 0; },
                                       guitest::runTimeoutMs))
            << "the program saw it had lost the focus";
        auto* focusCheck = benchmark->findChild<QTimer*>("focusCheckTimer");
        ASSERT_NE(focusCheck, nullptr);
        // Connected after the page's own look, so a look counted is a look done.
        int looks = 0;
        const QMetaObject::Connection looked =
            QObject::connect(focusCheck, &QTimer::timeout, [&] { ++looks; });
        EXPECT_TRUE(guitest::waitUntil([&] { return looks >= 2 || closed > 0; }, guitest::runTimeoutMs))
            << "the page looked " << looks << " times";
        QObject::disconnect(looked);
    }

    // Another program's window takes the focus: the run stops, the page says why once, and no
    // session is stored.
    void expectAnotherProgramStopsTheRun()
    {
        guitest::OtherProgramWindow other;
        ASSERT_TRUE(other.takeFocus());
        ASSERT_TRUE(waitClosed());
        EXPECT_TRUE(guitest::waitUntil([&] { return focusLost > 0; }, guitest::runTimeoutMs));
        EXPECT_EQ(focusLost, 1);
        EXPECT_TRUE(finished.empty());
        EXPECT_TRUE(sessionFolders().isEmpty());
    }

    // Taken before the display's settings are first read.
    const guard::testing::DisplaySettingsLock lock;
    const guard::DisplayTimeouts timeouts;
    std::optional<int> savedTimeout;
    QByteArray cacheFolderAtStart;
    std::vector<tfw::TestResultList> finished;
    std::vector<std::string> events;
    int focusLost = 0;
};

TEST_F(BenchmarkRun, RunsBothTestsStoresTheSessionAndShowsTheMiningDrawing)
{
    // No count of its own: the mining test draws for the whole of its timed budget, so it still draws
    // once the loading screen has gone, which takes a poll on the page's loaded thread.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = -1; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    start({"cl_tollek", "cl_vesk"});
    EXPECT_EQ(TestMode::instance()->isActive(), true);

    ASSERT_TRUE(waitTestStarted());
    QImage screen;
    EXPECT_TRUE(waitDrawing(screen, "benchmark_mining"));
    ASSERT_NE(benchmark->glWidget(), nullptr) << "the mining test ended before the screenshot";
    const QRect area(benchmark->glWidget()->mapTo(&window, QPoint(0, 0)), benchmark->glWidget()->size());
    ASSERT_FALSE(area.isEmpty());
    EXPECT_FALSE(guitest::isSingleColour(screen, area));

    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(finished.size(), 1u);
    const tfw::TestResultList& results = finished.front();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_FALSE(results[0].empty());
    ASSERT_FALSE(results[1].empty());
    EXPECT_EQ(results[0][0].test_id, "cl_tollek");
    EXPECT_EQ(results[0][0].status, TestResult::OK) << results[0][0].error_string;
    EXPECT_GT(results[0][0].score, 0.0);
    EXPECT_EQ(results[0][0].unit, "mhash/sec");
    EXPECT_EQ(results[1][0].test_id, "cl_vesk");
    EXPECT_EQ(results[1][0].status, TestResult::OK) << results[1][0].error_string;
    EXPECT_EQ(results[1][0].unit, "status");

    const QStringList sessions = sessionFolders();
    ASSERT_EQ(sessions.size(), 1);
    const QDir session(resourceHandler->getResultsPath() + "/" + sessions.front());
    EXPECT_TRUE(session.exists("cl_tollek.json"));
    EXPECT_TRUE(session.exists("cl_vesk.json"));
    EXPECT_TRUE(session.exists("configurations"));

    // The start button comes back on after the run, and then the page closes.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "enable");
    EXPECT_EQ(events.back(), "closed");
    EXPECT_FALSE(TestMode::instance()->isActive());
    EXPECT_EQ(timeouts.screenSaverTimeout(), 1234);
}

TEST_F(BenchmarkRun, EscapeDuringTheTimedWorkStopsTheRunWithoutASession)
{
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    start({"cl_tollek", "cl_vesk"});
    ASSERT_TRUE(waitTestStarted());
    EXPECT_NE(timeouts.screenSaverTimeout(), 1234);
    guitest::grabWindow(&window, "benchmark_before_escape");
    QTest::keyClick(benchmark, Qt::Key_Escape);

    ASSERT_TRUE(waitClosed());
    // The page waited for the runner before it closed, so whatever the stopped test still
    // reported is queued already: deliver it, and nothing may follow.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(sessionFolders().isEmpty());
    EXPECT_EQ(timeouts.screenSaverTimeout(), 1234);
    EXPECT_EQ(benchmark->glWidget(), nullptr);
}

TEST_F(BenchmarkRun, SpaceSkipsTheMiningTestAndTheRunGoesOn)
{
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    int skips = 0;
    QObject::connect(benchmark, &BenchmarkPage::skipClicked, [&] { ++skips; });
    start({"cl_tollek", "cl_vesk"});
    ASSERT_TRUE(waitTestStarted());
    QTest::keyClick(benchmark, Qt::Key_Space);

    ASSERT_TRUE(waitClosed());
    expectMiningSkippedOnce(skips);
}

TEST_F(BenchmarkRun, MissingFactoryAndUnsafeDataPrefixEachStoreAFailedResult)
{
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.factory_method = "cl_nowhere"; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor& d) { d.data_prefix = "../cvx"; });
    start({"cl_tollek", "cl_vesk"});

    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(finished.front().size(), 2u);
    for (const std::vector<TestResult>& list : finished.front())
    {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].status, TestResult::FAILED);
        EXPECT_EQ(list[0].error_string, "STATUS_CANNOT_CREATE_TEST");
        EXPECT_EQ(list[0].compute_result.configId, 0);
    }
    EXPECT_EQ(finished.front()[0][0].test_id, "cl_tollek");
    EXPECT_EQ(finished.front()[1][0].test_id, "cl_vesk");
    const QStringList sessions = sessionFolders();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_TRUE(QDir(resourceHandler->getResultsPath() + "/" + sessions.front()).exists("cl_vesk.json"));
    // The loading screen of a test that could not start goes when the next test's comes.
    for (const LoadingScreen* screen : benchmark->findChildren<LoadingScreen*>())
        EXPECT_EQ(screen, benchmark->loadingScreen()) << "a loading screen left behind by an earlier test";
}

// The loading screen's left half holds the test's description line, for every test of the list.
TEST_F(BenchmarkRun, LoadingScreenDescribesTheTestItPrepares)
{
    for (const char* id : {"cl_zarvex", "cl_morlund", "cl_driftel", "cl_tollek", "cl_peskar"})
    {
        benchmark->preloadTest(id);
        ASSERT_NE(benchmark->loadingScreen(), nullptr) << id;
        const QString expected = QtUI::Dictionary::lookup(QStringLiteral("TestDescription-") + id);
        EXPECT_NE(expected, QStringLiteral("TestDescription-") + id) << "a description in the dictionary";
        EXPECT_EQ(benchmark->loadingScreen()->findChild<QLabel*>("descriptionLabel")->text(), expected) << id;
    }
    ASSERT_TRUE(waitLoadingScreenShown());
    guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_face_detection");
}

// A first run on a device: with an empty kernel cache the mining test builds its programs and
// compiles its kernels before its timed work. Held in its first program build by the case, the
// test prepares for as long as the case wants: every poll of its progress then leaves the loading
// screen up with its bar busy, under the line that says why it takes a while. Let go, the test
// reports progress, and the screen goes only then: when it hides, its bar shows what the page
// read last, a value above zero.
TEST_F(BenchmarkRun, LoadingScreenStaysBusyWhileAFirstRunPrepares)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    // No count of its own: the mining test works for the whole of its timed budget, which a poll of
    // the page's loaded thread sees, where two short iterations may end between two polls.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = -1; });
    auto* poll = benchmark->findChild<QTimer*>("progressTimer");
    ASSERT_NE(poll, nullptr);
    const auto busy = [](LoadingScreen* screen)
    { return screen->findChild<QProgressBar*>("progressBar")->maximum() == 0; };
    // Connected after the page's own slot: each entry is what a poll left on the screen.
    struct Poll
    {
        bool shown;
        bool busy;
    };
    std::vector<Poll> polls;
    QObject::connect(poll, &QTimer::timeout,
                     [&]
                     {
                         if (LoadingScreen* screen = benchmark->loadingScreen())
                             polls.push_back({screen->isVisible(), busy(screen)});
                     });
    // What the screen showed when it went, while still the page's.
    std::vector<bool> busyWhenHidden;
    QObject::connect(benchmark, &BenchmarkPage::benchmarkStarted,
                     [&]
                     {
                         LoadingScreen* screen = benchmark->loadingScreen();
                         new guitest::EventWatcher(screen, QEvent::Hide,
                                                   [&, screen]
                                                   {
                                                       if (benchmark->loadingScreen() == screen)
                                                           busyWhenHidden.push_back(busy(screen));
                                                   });
                     });
    start({"cl_tollek"});
    ASSERT_NE(benchmark->loadingScreen(), nullptr);
    EXPECT_EQ(preparingLine(), QtUI::Dictionary::lookup(QStringLiteral("TestPreparing")));

    ASSERT_TRUE(waitTestPreparing());
    const size_t heldFrom = polls.size();
    ASSERT_TRUE(guitest::waitUntil([&] { return polls.size() >= heldFrom + 3; }, guitest::runTimeoutMs));
    guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_first_run_preparing");
    for (size_t i = heldFrom; i < polls.size(); ++i)
    {
        EXPECT_TRUE(polls[i].shown) << "poll " << i << " of a test held in its preparation";
        EXPECT_TRUE(polls[i].busy) << "poll " << i << " of a test held in its preparation";
    }
    first.build.release();
    ASSERT_TRUE(waitClosed());

    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(finished.front().size(), 1u);
    EXPECT_EQ(finished.front()[0][0].status, TestResult::OK) << finished.front()[0][0].error_string;
    EXPECT_FALSE(QDir(first.cache.path()).isEmpty()) << "the run compiled into the case's empty cache";
    EXPECT_EQ(busyWhenHidden, std::vector<bool>{false}) << "the screen hid once, after progress";
    const auto count = [&](bool shown, bool busy)
    {
        return std::count_if(polls.begin(), polls.end(),
                             [&](const Poll& p) { return p.shown == shown && p.busy == busy; });
    };
    EXPECT_EQ(count(false, true), 0) << "polls that hid the screen before any progress, among "
                                     << polls.size();
    EXPECT_EQ(count(true, false), 0) << "polls that left the screen up after progress, among "
                                     << polls.size();
}

// The window manager grants full screen some time after the page asks for it: the page and its
// loading screen cover the window once it is granted, and so does the test's picture; when the
// window leaves full screen they follow it again. The test is held in its program build while the
// window changes, since its timed work may end before a loaded window manager has answered; back
// in full screen, it draws the whole screen.
TEST_F(BenchmarkRun, PageLoadingScreenAndPictureCoverTheWindowTheManagerMadeFullScreen)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_NE(window.size(), screen);
    start({"cl_tollek"});
    ASSERT_TRUE(waitLoadingScreenShown());
    ASSERT_TRUE(guitest::waitUntil([&] { return window.isFullScreen() && window.size() == screen; },
                                   guitest::runTimeoutMs))
        << "the window manager made the window full screen";
    QCoreApplication::processEvents();
    EXPECT_EQ(benchmark->geometry(), window.rect());
    EXPECT_EQ(benchmark->loadingScreen()->geometry(), benchmark->rect());
    guitest::grabWindow(&window, "benchmark_loading_full_screen");

    ASSERT_TRUE(waitTestPreparing());
    const auto pictureCovers = [this]
    {
        GLWidget* picture = benchmark->glWidget();
        return picture && QRect(picture->mapTo(&window, QPoint(0, 0)), picture->size()) == window.rect();
    };
    EXPECT_TRUE(guitest::waitUntil(pictureCovers, guitest::runTimeoutMs));

    window.showNormal();
    ASSERT_TRUE(guitest::waitUntil([&] { return !window.isFullScreen() && window.size() != screen; },
                                   guitest::runTimeoutMs));
    ASSERT_TRUE(
        guitest::waitUntil([&] { return benchmark->geometry() == window.rect(); }, guitest::runTimeoutMs))
        << "the page at " << benchmark->width() << "x" << benchmark->height() << " in a window of "
        << window.width() << "x" << window.height();
    EXPECT_TRUE(guitest::waitUntil(pictureCovers, guitest::runTimeoutMs));

    window.showFullScreen();
    ASSERT_TRUE(guitest::waitUntil([&] { return window.isFullScreen() && window.size() == screen; },
                                   guitest::runTimeoutMs));
    EXPECT_TRUE(guitest::waitUntil(pictureCovers, guitest::runTimeoutMs));
    first.build.release();
    ASSERT_TRUE(waitTestStarted());
    QImage drawn;
    EXPECT_TRUE(waitDrawing(drawn, "benchmark_drawing_full_screen"));
    EXPECT_EQ(drawn.size(), screen);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitClosed());
}

// While a run prepares its test and while the test draws, the run's window lies above everything
// of the desktop, the panels its window manager keeps on top included: no window that shows is
// stacked over it. The test is held in its program build until the loading screen was looked at.
TEST_F(BenchmarkRun, TheRunLiesAboveEveryPanelOfTheDesktop)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    // No count of its own: the test draws for the whole of its timed budget.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = -1; });
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    std::vector<std::string> over;
    const auto nothingOver = [&]
    {
        over = guitest::windowsOver(&window);
        return window.isFullScreen() && window.size() == screen && over.empty();
    };
    start({"cl_tollek"});
    ASSERT_TRUE(waitTestPreparing());
    EXPECT_TRUE(guitest::waitUntil(nothingOver, guitest::runTimeoutMs))
        << "over the loading screen: " << testing::PrintToString(over);
    guitest::grabScreen("benchmark_loading_over_the_desktop");

    first.build.release();
    ASSERT_TRUE(waitTestStarted());
    QImage drawn;
    EXPECT_TRUE(waitDrawing(drawn, "benchmark_drawing_over_the_desktop"));
    EXPECT_TRUE(nothingOver()) << "over the test's picture: " << testing::PrintToString(over);
    guitest::grabScreen("benchmark_screen_over_the_desktop");
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitClosed());
}

// The window manager resizes the window after the test took its size and before it draws: the
// test's picture is drawn into the letterbox of the window's size then, not of the size taken. The
// test is held in its preparation meanwhile, so the whole of its timed run is left for the check.
TEST_F(BenchmarkRun, PictureFillsTheWindowResizedAfterTheTestTookItsSize)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    start({"cl_tollek"});
    ASSERT_TRUE(waitTestPreparing());
    const QSize taken = benchmark->glWidget()->size();

    // Neither the size taken nor full screen, and of another shape than the screen's: a picture
    // drawn at the size taken would not leave the letterbox's black bars.
    window.showNormal();
    ASSERT_TRUE(guitest::waitUntil([&] { return !window.isFullScreen(); }, guitest::runTimeoutMs));
    const QSize resized(screen.width() * 5 / 8, screen.height() * 3 / 4);
    ASSERT_NE(resized, taken);
    window.resize(resized);
    ASSERT_TRUE(guitest::waitUntil(
        [&]
        {
            const GLWidget* picture = benchmark->glWidget();
            return window.size() == resized && benchmark->geometry() == window.rect() && picture &&
                   QRect(picture->mapTo(&window, QPoint(0, 0)), picture->size()) == window.rect();
        },
        guitest::runTimeoutMs))
        << "the window at " << window.width() << "x" << window.height();

    first.build.release();
    ASSERT_TRUE(waitTestStarted());
    EXPECT_TRUE(waitPictureFillsItsWidget("benchmark_drawing_resized_window"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitClosed());
}

// A first run prepares for minutes: Escape stops the run while the test prepares as while it
// draws, Space skips the test. The loading screen says the test is stopping before the page
// waits for it; the case lets the held program build go only once it is said.
TEST_F(BenchmarkRun, EscapeAndSpaceWhileTheTestPreparesStopOrSkipIt)
{
    const struct
    {
        Qt::Key key;
        bool runGoesOn;
    } cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Space, true}};
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    // One folder for the case: the runtime reads it once per process.
    const QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const guitest::ScopedEnv cacheFolder("POCL_CACHE_DIR", QFile::encodeName(cache.path()));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key == Qt::Key_Escape ? "Escape" : "Space");
        finished.clear();
        closed = 0;
        // Taken for every program build, from a warm cache too.
        guitest::HeldBuildLock build(cache.path());
        ASSERT_TRUE(build.held());
        int skips = 0;
        const QMetaObject::Connection skipped =
            QObject::connect(benchmark, &BenchmarkPage::skipClicked, [&] { ++skips; });
        start({"cl_tollek", "cl_vesk"});
        ASSERT_TRUE(waitTestPreparing());
        QString said;
        QObject::connect(benchmark->loadingScreen(), &LoadingScreen::stopping,
                         [&]
                         {
                             said = preparingLine();
                             guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_stopping");
                             build.release();
                         });
        press(c.key);
        ASSERT_TRUE(guitest::waitUntil([&] { return !said.isEmpty(); }, guitest::runTimeoutMs))
            << "the loading screen never said that the test is stopping";
        EXPECT_EQ(said, QtUI::Dictionary::lookup(QStringLiteral("TestStopping")));
        EXPECT_NE(said, QStringLiteral("TestStopping")) << "a text in the dictionary";
        ASSERT_TRUE(waitClosed());
        QCoreApplication::sendPostedEvents();
        QObject::disconnect(skipped);
        if (!c.runGoesOn)
        {
            EXPECT_TRUE(finished.empty());
            EXPECT_TRUE(sessionFolders().isEmpty());
            EXPECT_EQ(skips, 0);
            continue;
        }
        expectMiningSkippedOnce(skips);
    }
}

// A quit while a kernel build holds the test waits for the build, which the OpenCL compiler does not
// let go: before the page waits, the loading screen says that the program is ending once it is over,
// whether the user quit (the main window holds the run for its question, then closes the page) or
// the program was told to end. The case lets the build end once that is said.
TEST_F(BenchmarkRun, AQuitDuringAKernelBuildSaysTheProgramEndsOnceTheBuildIsOver)
{
    const struct
    {
        const char* name;
        std::function<void()> quit;
    } quits[] = {{"the user's quit",
                  [this]
                  {
                      benchmark->pauseRun();
                      benchmark->close();
                  }},
                 {"told to end", [this] { benchmark->stopAsTold(); }}};
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.factory_method = "held_build"; });
    const QString ending =
        QtUI::Dictionary::lookup(QStringLiteral("ProgramEnding"), {QCoreApplication::applicationName()});
    EXPECT_FALSE(ending.startsWith(QStringLiteral("ProgramEnding"))) << "a text in the dictionary";
    const QString building =
        QtUI::Dictionary::lookup(QStringLiteral("TestStepProgramBuild"), {"held.cl", "1"});
    for (const auto& q : quits)
    {
        SCOPED_TRACE(q.name);
        heldbuild::hold();
        start({"cl_tollek"});
        ASSERT_TRUE(waitTestPreparing());
        const auto* step = benchmark->loadingScreen()->findChild<QLabel*>("stepLabel");
        ASSERT_TRUE(guitest::waitUntil([&] { return step->text() == building; }, guitest::runTimeoutMs))
            << "the loading screen never named the build: " << step->text().toStdString();
        QString said;
        bool shown = false;
        bool buildUnderWay = false;
        QObject::connect(benchmark->loadingScreen(), &LoadingScreen::stopping,
                         [&]
                         {
                             said = preparingLine();
                             shown = benchmark->loadingScreen()->isVisible();
                             buildUnderWay = heldbuild::building();
                             guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_program_ending");
                             heldbuild::letGo();
                         });
        // A page that waits for the build without saying so would wait for ever.
        zutest::Watchdog watchdog(std::chrono::minutes(2), [] { heldbuild::letGo(); });
        q.quit();
        // The quit is over once the build is: the page waited for it.
        EXPECT_FALSE(heldbuild::building());
        heldbuild::letGo();
        EXPECT_TRUE(benchmark->isStopped());
        EXPECT_EQ(said.toStdString(), ending.toStdString());
        EXPECT_TRUE(shown);
        EXPECT_TRUE(buildUnderWay) << "the page said it before it waited for the build";
        ASSERT_TRUE(guitest::waitUntil([&] { return !benchmark->glWidget(); }, guitest::runTimeoutMs));
        EXPECT_TRUE(finished.empty());
        EXPECT_TRUE(sessionFolders().isEmpty());
    }
}

// A window manager's menu closed with Escape takes the key's press, and its release goes to the
// run's window, which has the focus: the run goes on. Escape pressed in the program stops it.
TEST_F(BenchmarkRun, AnEscapeWhosePressWentElsewhereLeavesTheRunGoing)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    start({"cl_tollek"});
    ASSERT_TRUE(waitTestPreparing());
    ASSERT_TRUE(guitest::waitUntil([&] { return benchmark->hasFocus(); }, guitest::runTimeoutMs));
    const guitest::KeyReleases releases(Qt::Key_Escape);
    ASSERT_TRUE(guitest::releaseWithoutPress(&window, Qt::Key_Escape));
    ASSERT_TRUE(guitest::waitUntil([&] { return releases.count() > 0; }, guitest::runTimeoutMs))
        << "the release reached the program";
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(benchmark->isStopped());
    EXPECT_TRUE(benchmark->loadingScreen() && benchmark->loadingScreen()->isVisible());

    press(Qt::Key_Escape);
    ASSERT_TRUE(waitClosed());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(sessionFolders().isEmpty());
}

// Another process holds the kernel cache's build lock for as long as it likes: the loading screen
// says what the test waits for, and Escape stops the run while the lock is still held, where the
// page waited for the other process before. A watchdog lets the lock go after two minutes, so
// that a run that does not hear its cancel fails the case instead of hanging it.
TEST_F(BenchmarkRun, EscapeWhileAnotherProcessBuildsStopsTheRunAtOnce)
{
    FirstRunHeld first;
    ASSERT_TRUE(first.held());
    zutest::Watchdog watchdog(std::chrono::minutes(2), [&] { first.build.release(); });
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    start({"cl_tollek"});
    ASSERT_TRUE(waitTestPreparing());
    const QString waiting = QtUI::Dictionary::lookup(QStringLiteral("TestWaitingForBuild"));
    EXPECT_NE(waiting, QStringLiteral("TestWaitingForBuild")) << "a text in the dictionary";
    const bool said = guitest::waitUntil(
        [&] { return benchmark->loadingScreen() && preparingLine() == waiting; }, guitest::runTimeoutMs);
    ASSERT_TRUE(said) << "the loading screen never said what the test waits for";
    guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_waiting_for_build");
    press(Qt::Key_Escape);
    const bool closed = waitClosed();
    const bool inTime = watchdog.ended();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(inTime) << "the run ended only once the other process let the lock go";
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(sessionFolders().isEmpty());
}

// Stopped while its loading screen waits before the test starts, by Escape or from outside,
// the run starts no test.
TEST_F(BenchmarkRun, StopDuringTheWaitBeforeTheStartStartsNoTest)
{
    const struct
    {
        const char* name;
        std::function<void()> stop;
    } cases[] = {{"Escape", [this] { press(Qt::Key_Escape); }},
                 {"connection lost", [this] { benchmark->onConnectionLost(); }}};
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    auto* startTimer = benchmark->findChild<QTimer*>("startTimer");
    ASSERT_NE(startTimer, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        finished.clear();
        closed = 0;
        start({"cl_tollek"});
        ASSERT_TRUE(waitLoadingScreenShown());
        ASSERT_TRUE(startTimer->isActive()) << "the run waits before its test starts";
        c.stop();
        ASSERT_TRUE(waitClosed());
        // The wait is what is tested: its start is dropped with the timer, or it comes when the
        // timer fires, and the test then starts at once.
        EXPECT_FALSE(startTimer->isActive()) << "the start is still to come";
        if (startTimer->isActive())
        {
            QSignalSpy fired(startTimer, &QTimer::timeout);
            EXPECT_TRUE(fired.wait(guitest::runTimeoutMs));
        }
        EXPECT_EQ(benchmark->glWidget(), nullptr) << "a GL widget, which only a started test makes";
        EXPECT_TRUE(finished.empty());
        EXPECT_TRUE(sessionFolders().isEmpty());
    }
}

// Another program taking the focus stops the run, and the page says why; the focus resting with
// nobody for a while, as between two windows of the program on a loaded machine, does not. The
// mining test is held in its program build meanwhile, so the run cannot end first.
TEST_F(BenchmarkRun, OnlyAnotherProgramTakingTheFocusStopsTheRun)
{
    const std::string unheld = guitest::HeldWindowManager::cannotHold();
    if (!unheld.empty())
        GTEST_SKIP() << unheld;
    FirstRunHeld first;
    ASSERT_NO_FATAL_FAILURE(startHeldInItsBuild(first));
    {
        // A loaded machine may give the window manager no time for seconds.
        const guitest::HeldWindowManager manager;
        ASSERT_TRUE(manager.held());
        ASSERT_TRUE(guitest::focusNobody());
        ASSERT_NO_FATAL_FAILURE(waitFocusLooked());
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(focusLost, 0);
    }

    // The page has the focus again, as the run gives it, before another program takes it. A
    // manager held meanwhile may hold the window active without giving it the display's focus,
    // which nobody took from it: the focus goes back to the window as the manager gives it.
    ASSERT_TRUE(guitest::focusWindow(&window));
    benchmark->activateWindow();
    benchmark->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(guitest::waitUntil([&] { return benchmark->hasFocus(); }, guitest::runTimeoutMs));
    expectAnotherProgramStopsTheRun();
}

// The window manager's menus opened during a run, as a user opens them, and closed with Escape:
// a menu that takes the focus (fluxbox's) is the manager's own window, not another program's, and
// the run goes on, as it does while the focus then rests with nobody. Another program's window
// taking the focus then stops it. The test is held in its program build meanwhile, so the run
// cannot end first.
TEST_F(BenchmarkRun, TheWindowManagersMenusLeaveTheRunGoingAnotherProgramStopsIt)
{
    const std::function<bool()> windowMenu = [] { return guitest::pressKeys({Qt::Key_Alt, Qt::Key_Space}); };
    const std::function<bool()> startMenu = [] {
        return guitest::pressKeys({Qt::Key_Control, Qt::Key_Escape});
    };
    const struct
    {
        const char* name;    // also the screenshot's
        const char* manager; // how the manager's name begins
        std::function<bool()> open;
        bool takesFocus;
    } menus[] = {
        // The window menu first: it acts on the focused window, and fluxbox leaves the focus with
        // nobody once its root menu closed.
        {"window_menu_alt_space", "Fluxbox", windowMenu, true},
        {"root_menu_right_click", "Fluxbox", guitest::rightClickOnDesktop, true},
        {"window_menu_alt_space", "Openbox", windowMenu, false},
        {"window_menu_alt_space", "IceWM", windowMenu, false},
        {"start_menu_ctrl_esc", "IceWM", startMenu, false},
    };
    const std::string manager = guitest::windowManagerName();
    const auto opensUnder = [&](const char* name) { return manager.rfind(name, 0) == 0; };
    if (std::none_of(std::begin(menus), std::end(menus),
                     [&](const auto& menu) { return opensUnder(menu.manager); }))
        GTEST_SKIP() << "No menus known for "
                     << (manager.empty() ? std::string("a display without a window manager")
                                         : "the window manager " + manager);

    FirstRunHeld first;
    ASSERT_NO_FATAL_FAILURE(startHeldInItsBuild(first));
    ASSERT_TRUE(guitest::waitUntil([&] { return benchmark->hasFocus(); }, guitest::runTimeoutMs));
    const std::size_t overBefore = guitest::windowsOver(&window).size();

    for (const auto& menu : menus)
    {
        if (!opensUnder(menu.manager))
            continue;
        SCOPED_TRACE(menu.name);
        ASSERT_TRUE(menu.open());
        ASSERT_TRUE(guitest::waitUntil([&] { return guitest::windowsOver(&window).size() > overBefore; },
                                       guitest::runTimeoutMs))
            << "the menu never showed";
        guitest::grabScreen(QStringLiteral("benchmark_") + menu.name);
        if (menu.takesFocus)
        {
            ASSERT_NO_FATAL_FAILURE(waitFocusLooked());
        }
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(focusLost, 0);

        ASSERT_TRUE(guitest::pressKeys({Qt::Key_Escape}));
        const auto menuClosed = [&] { return guitest::windowsOver(&window).size() == overBefore; };
        // On a loaded machine fluxbox now and then drops the first key its new menu gets, and the
        // menu stays with the focus: a user presses Escape again. Only while the menu holds the
        // focus, since an Escape the run's page gets stops the run.
        QElapsedTimer closing;
        closing.start();
        bool gone = guitest::waitUntil(menuClosed, menu.takesFocus ? 5000 : guitest::runTimeoutMs);
        while (!gone && menu.takesFocus && closing.elapsed() < guitest::runTimeoutMs)
        {
            if (guitest::focusIsInAWindowOver(&window))
            {
                ASSERT_TRUE(guitest::pressKeys({Qt::Key_Escape}));
            }
            gone = guitest::waitUntil(menuClosed, 5000);
        }
        EXPECT_TRUE(gone) << "the menu never closed: over the run "
                          << testing::PrintToString(guitest::windowsOver(&window));
        EXPECT_EQ(closed, 0);
        EXPECT_FALSE(benchmark->isStopped());
    }
    expectAnotherProgramStopsTheRun();
}

} // namespace
