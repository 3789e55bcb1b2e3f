#include "qtuimodule/common/benchmark/BenchmarkPage.h"

#include "platform/guard/DisplayTimeouts.h"
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/TestMode.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/RunFixture.h"
#include "testfw/Descriptor.h"
#include "testfw/TestResult.h"
#include "testfw/hostapp/qt/GLWidget.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using QtUI::BenchmarkPage;
using QtUI::ResourceHandler;
using tfw::TestResult;

namespace
{

// One page inside a main window, run against the real plug-ins with the bundle's data.
class BenchmarkRun : public guitest::RunFixture
{
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        resourceHandler->loadTestList();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        ASSERT_TRUE(resourceHandler->getOutputPath().startsWith(QDir::homePath()));

        // A value of our own, so that putting it back is seen.
        savedTimeout = timeouts.screenSaverTimeout();
        ASSERT_TRUE(savedTimeout.has_value());
        ASSERT_TRUE(timeouts.setScreenSaverTimeout(1234));
        TestMode::instance()->configure(resourceHandler->getLogsPath().toStdString(), TestMode::Timeouts);

        // The main window is on screen before a run, as in the program; without a window
        // manager nothing makes it full screen, so it takes the screen's size itself.
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.show();
        addBenchmarkPage();
        benchmark->onDeviceIndexReceived(0);
        QObject::connect(benchmark, &BenchmarkPage::benchmarkFinished,
                         [this](const tfw::TestResultList& results) { finished.push_back(results); });
        QObject::connect(benchmark, &BenchmarkPage::benchmarkClosed, [this] { events.push_back("closed"); });
        QObject::connect(benchmark, &BenchmarkPage::enableStartButton,
                         [this](bool enable) { events.push_back(enable ? "enable" : "disable"); });
    }

    void TearDown() override
    {
        RunFixture::TearDown();
        if (savedTimeout)
            timeouts.setScreenSaverTimeout(*savedTimeout);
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

    QStringList sessionFolders() const
    {
        return QDir(resourceHandler->getResultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Taken before the display's settings are first read.
    const guard::testing::DisplaySettingsLock lock;
    const guard::DisplayTimeouts timeouts;
    std::optional<int> savedTimeout;
    std::vector<tfw::TestResultList> finished;
    std::vector<std::string> events;
};

TEST_F(BenchmarkRun, RunsBothTestsStoresTheSessionAndShowsTheMiningDrawing)
{
    // Enough frames that the mining test still draws once the loading screen has gone.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 200; });
    guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    start({"cl_tollek", "cl_vesk"});
    EXPECT_EQ(TestMode::instance()->isActive(), true);

    ASSERT_TRUE(waitTestStarted());
    // The loading screen's white text panel leaves the display once the test draws; a busy
    // machine may take a while.
    auto whiteSamples = [](const QImage& image)
    {
        int white = 0;
        for (int y = 0; y < image.height(); y += 4)
        {
            for (int x = 0; x < image.width(); x += 4)
                white += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        }
        return white;
    };
    QImage screen;
    const bool panelGone = guitest::waitUntil(
        [&]
        {
            screen = guitest::grabWindow(&window, "benchmark_mining");
            return whiteSamples(screen) < screen.width() * screen.height() / 16 / 20;
        },
        20000);
    EXPECT_TRUE(panelGone);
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
    EXPECT_EQ(skips, 1);
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(finished.front().size(), 2u);
    EXPECT_EQ(finished.front()[0][0].status, TestResult::CANCELLED);
    EXPECT_EQ(finished.front()[1][0].status, TestResult::OK) << finished.front()[1][0].error_string;
    EXPECT_EQ(sessionFolders().size(), 1);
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
    ASSERT_TRUE(guitest::waitUntil([this] { return benchmark->loadingScreen()->isVisible(); }, 5000));
    guitest::grabWidget(benchmark->loadingScreen(), "loadingscreen_face_detection");
}

// A first run on a device: with an empty kernel cache the mining test compiles its kernels after
// its init. At every poll of the test's progress until its timed work begins, the loading screen
// still shows, its bar busy under the line that says why it takes a while; once the test reports
// progress above zero the screen has gone. The screen's bar tells what the page last read: busy
// for nothing done yet, a value for progress above zero.
TEST_F(BenchmarkRun, LoadingScreenStaysBusyWhileAFirstRunPrepares)
{
    const QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    qputenv("POCL_CACHE_DIR", QFile::encodeName(cache.path()));
    // Timed work long enough for polls to see it under load: two steps could begin and end
    // between two polls of a busy machine.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 40; });
    auto* poll = benchmark->findChild<QTimer*>("progressTimer");
    ASSERT_NE(poll, nullptr);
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
                         LoadingScreen* screen = benchmark->loadingScreen();
                         if (!screen)
                             return;
                         const bool busy = screen->findChild<QProgressBar*>("progressBar")->maximum() == 0;
                         polls.push_back({screen->isVisible(), busy});
                         if (polls.size() == 2 && screen->isVisible())
                             guitest::grabWidget(screen, "loadingscreen_first_run_preparing");
                     });
    start({"cl_tollek"});
    ASSERT_NE(benchmark->loadingScreen(), nullptr);
    EXPECT_EQ(benchmark->loadingScreen()->findChild<QLabel*>("preparingLabel")->text(),
              QtUI::Dictionary::lookup(QStringLiteral("TestPreparing")));
    ASSERT_TRUE(waitClosed());

    ASSERT_EQ(finished.size(), 1u);
    ASSERT_EQ(finished.front().size(), 1u);
    EXPECT_EQ(finished.front()[0][0].status, TestResult::OK) << finished.front()[0][0].error_string;
    EXPECT_FALSE(QDir(cache.path()).isEmpty()) << "the run compiled into the case's empty cache";
    const auto count = [&](bool shown, bool busy)
    {
        return std::count_if(polls.begin(), polls.end(),
                             [&](const Poll& p) { return p.shown == shown && p.busy == busy; });
    };
    EXPECT_GT(count(true, true), 0) << "no poll while the test prepared, among " << polls.size();
    EXPECT_GT(count(false, false), 0) << "no poll after the timed work began, among " << polls.size();
    EXPECT_EQ(count(false, true), 0) << "polls that hid the screen before any progress, among "
                                     << polls.size();
    EXPECT_EQ(count(true, false), 0) << "polls that left the screen up after progress, among "
                                     << polls.size();
}

TEST_F(BenchmarkRun, StopDuringTheWaitBeforeTheStartStartsNoTest)
{
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    start({"cl_tollek"});
    ASSERT_NE(benchmark->loadingScreen(), nullptr);
    // Escape is ignored while the loading screen shows; the stop comes from outside.
    QTest::keyClick(benchmark, Qt::Key_Escape);
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(guitest::waitUntil(
        [this] { return benchmark->loadingScreen() && benchmark->loadingScreen()->isVisible(); }, 5000))
        << "the loading screen shown";
    benchmark->onConnectionLost();
    ASSERT_TRUE(waitClosed());
    // The wait is what is tested: past the page's start delay of 3 s, no test starts.
    EXPECT_FALSE(guitest::waitUntil([this] { return benchmark->glWidget() != nullptr; }, 4000))
        << "a GL widget, which only a started test makes";
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(sessionFolders().isEmpty());
}

} // namespace
