#include "cvx/cl/ConfigurationList.h"
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "testfw/Descriptor.h"
#include "testfw/TestResult.h"
#include "testfw/hostapp/qt/GLWidget.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using QtUI::BenchmarkPage;
using QtUI::MainWindow;
using QtUI::ResourceHandler;
using tfw::TestResult;

namespace
{

// The tests of the home page's list, in their run order.
const char* const listedTests[] = {"cl_peskar", "cl_driftel", "cl_zarvex", "cl_morlund", "cl_tollek"};

// The video compositions' scene of the run: the shipped one cut to a few frames, which the plug-in
// reads from the scene, not from the descriptor's count.
const char* const shortScene = "short_run.scene";

// Every file below the folder, as a hard link below the other one (a copy across file systems):
// the plug-ins refuse a link that leads out of their data folder.
bool linkFilesBelow(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()))
            return false;
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0 &&
            !QFile::copy(file, target))
            return false;
    }
    return true;
}

// The data folder holds the bundle's data and the short scene beside the shipped one.
void writeShortScene()
{
    const QString data = ResourceHandler::instance()->getDataPath() + QStringLiteral("/cvx");
    // The link to the bundle's data, or the copy an earlier case of the process made.
    if (QFileInfo(data).isSymLink())
        ASSERT_TRUE(QFile::remove(data));
    else
        ASSERT_TRUE(QDir(data).removeRecursively());
    ASSERT_TRUE(linkFilesBelow(QStringLiteral(CORVANE_BUNDLE_DIR "/data/cvx"), data));
    const QString folder = data + QStringLiteral("/media/desktop/videoProc/");
    QFile shipped(folder + QStringLiteral("tile_512.scene"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    const QByteArray frames = "#setVariable $frameCount 300\n";
    ASSERT_TRUE(text.contains(frames));
    text.replace(frames, "#setVariable $frameCount 2\n");
    QFile scene(folder + QLatin1String(shortScene));
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    ASSERT_EQ(scene.write(text), text.size());
}

// The main window as start-up leaves it, with this machine's configurations, the compiled-in
// test list and the bundle's data; every test runs its shortest measurement.
class MainWindowRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourceHandler = ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        resourceHandler->setPrivacyAccepted();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        ASSERT_NO_FATAL_FAILURE(writeShortScene());
        // Without its warm-up the optical flow runs the CPU's path unless a device path is named.
        for (const char* id : listedTests)
            guitest::writeConfigDescriptor(id,
                                           [id](tfw::Descriptor& d)
                                           {
                                               if (std::string(id) == "cl_driftel")
                                                   d.raw_config["codePath"] = 1;
                                               if (std::string(id) == "cl_morlund")
                                                   d.raw_config["scene"] = shortScene;
                                           });
        guitest::writeConfigDescriptor("cl_vesk", [](tfw::Descriptor&) {});
    }

    void openWindow()
    {
        finished.clear();
        closed = 0;
        window = std::make_unique<MainWindow>();
        window->setDeviceList(listConfigurations());
        resourceHandler->loadTestList();
        QObject::connect(window->benchmarkPage(), &BenchmarkPage::benchmarkFinished,
                         [this](const tfw::TestResultList& results) { finished.push_back(results); });
        QObject::connect(window->benchmarkPage(), &BenchmarkPage::benchmarkClosed, [this] { ++closed; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), guitest::windowWaitMs));
    }

    BenchmarkPage* page() const { return window->benchmarkPage(); }

    // The running test's timed work has begun: its loading screen is hidden.
    bool waitTestStarted() const
    {
        return guitest::waitUntil(
            [this] {
                return page()->glWidget() && page()->loadingScreen() && !page()->loadingScreen()->isVisible();
            },
            guitest::runTimeoutMs);
    }

    int sessionCount() const
    {
        return QDir(resourceHandler->getResultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    }

    static bool pointerShown()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return !cursor || cursor->shape() != Qt::BlankCursor;
    }

    // Taken before the display's settings are first read.
    const guard::testing::DisplaySettingsLock lock;
    ResourceHandler* resourceHandler = nullptr;
    std::unique_ptr<MainWindow> window;
    std::vector<tfw::TestResultList> finished;
    int closed = 0;
};

TEST_F(MainWindowRun, StartWithEveryTestCheckedRunsThemAllOkAndShowsTheResults)
{
    openWindow();
    // The window has its own size before the run; the run asks the window manager for full
    // screen, and whatever size the window has, the page and its loading screen cover it exactly,
    // texts and all.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_LT(window->width(), screen.width());
    auto* start = window->homePage()->findChild<QPushButton*>("startButton");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);

    ASSERT_TRUE(guitest::waitUntil(
        [this] { return page()->loadingScreen() && page()->loadingScreen()->isVisible(); }));
    LoadingScreen* loading = page()->loadingScreen();
    EXPECT_EQ(page()->geometry(), window->rect());
    EXPECT_EQ(loading->geometry(), page()->rect());
    for (const char* name : {"testNameLabel", "logoLabel", "loadingTextLabel", "descriptionLabel"})
    {
        auto* label = loading->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        const QRect inWindow(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name;
    }
    EXPECT_FALSE(loading->findChild<QLabel*>("testNameLabel")->text().isEmpty());
    guitest::grabWidget(window.get(), "main_window_run_loading_screen");

    ASSERT_TRUE(guitest::waitUntil([this] { return closed > 0; }, 4 * guitest::runTimeoutMs));
    ASSERT_EQ(finished.size(), 1u);
    const tfw::TestResultList& results = finished.front();
    ASSERT_EQ(results.size(), std::size(listedTests));
    for (size_t i = 0; i < results.size(); ++i)
    {
        ASSERT_FALSE(results[i].empty()) << listedTests[i];
        for (const TestResult& result : results[i])
        {
            EXPECT_EQ(result.test_id, listedTests[i]);
            EXPECT_EQ(result.status, TestResult::OK) << result.test_id << ": " << result.error_string;
            EXPECT_GT(result.score, 0.0) << result.test_id;
        }
    }
    EXPECT_EQ(sessionCount(), 1);
    EXPECT_EQ(window->currentPage(), static_cast<QWidget*>(window->resultsPage()));
    EXPECT_TRUE(pointerShown());
    EXPECT_TRUE(guitest::waitUntil([start] { return start->isEnabled(); }));
    guitest::grabWidget(window.get(), "main_window_run_results");
}

// Whether the run stays in sight behind the question: the test's last picture over the page, on the
// screen as in the page (a corner away from the question box), not one colour as an empty screen.
std::string heldPictureFault(BenchmarkPage* page, const QImage& screen)
{
    const QLabel* picture = page->heldPicture();
    if (!picture || !picture->isVisible() || picture->pixmap(Qt::ReturnByValue).isNull())
        return "no picture of the run";
    if (picture->geometry() != page->rect())
        return "the picture lies at " + guitest::describe(picture->geometry()) + " over a page at " +
               guitest::describe(page->rect());
    const QImage drawn = picture->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != page->size() || guitest::isSingleColour(drawn, drawn.rect()))
        return "the picture is empty or of another size";
    const QRect corner(QPoint(0, 0), page->size() / 4);
    const QImage shown =
        screen.copy(corner.translated(page->mapToGlobal(QPoint(0, 0)))).convertToFormat(QImage::Format_RGB32);
    if (shown != drawn.copy(corner))
        return "the screen shows something else than the picture";
    return std::string();
}

// Whether the screen shows the question as the box draws itself, not an area the X server has yet
// to be given the box's pixels for.
std::string questionFault(QWidget* box, const QImage& screen)
{
    const QRect area = guitest::windowOnScreen(box);
    if (area.isEmpty() || area.size() != box->size())
        return "the question lies at " + guitest::describe(area);
    const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.copy(area).convertToFormat(QImage::Format_RGB32) != drawn)
        return "the screen does not show the question at " + guitest::describe(area);
    return std::string();
}

TEST_F(MainWindowRun, ClosingDuringARunAsksWithThePointerShownAndNeverKeepsATimedTestAsOk)
{
    // Long enough that the mining test is still timed when the question opens.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor& d) { d.raw_config["itercount"] = 1000; });
    const struct
    {
        const char* what;
        bool whileTimed; // else while the loading screen is up, before the test starts
        bool answerNo;
        TestResult::Status miningStatus; // after "No", when the run has gone on to its end
    } cases[] = {
        {"timed, No", true, true, TestResult::CANCELLED},
        {"timed, Yes", true, false, TestResult::CANCELLED},
        {"loading, No", false, true, TestResult::OK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // While loading, the mining test is held in its first program build until the question
        // is answered, so the page's start delay cannot run out and start the timed work first.
        std::optional<QTemporaryDir> cache;
        std::optional<guitest::ScopedEnv> cacheFolder;
        std::optional<guitest::HeldBuildLock> build;
        if (!c.whileTimed)
        {
            cache.emplace();
            ASSERT_TRUE(cache->isValid());
            cacheFolder.emplace("POCL_CACHE_DIR", QFile::encodeName(cache->path()));
            build.emplace(cache->path());
            ASSERT_TRUE(build->held());
        }
        openWindow();
        const int sessionsBefore = sessionCount();
        BenchmarkPage* benchmark = page();
        benchmark->onStartButtonClicked({"cl_tollek", "cl_vesk"});
        if (c.whileTimed)
            ASSERT_TRUE(waitTestStarted());
        else
            ASSERT_TRUE(guitest::waitUntil(
                [benchmark]
                { return benchmark->loadingScreen() && benchmark->loadingScreen()->isVisible(); }));
        ASSERT_FALSE(pointerShown());

        bool asked = false;
        bool pointerWhileAsked = false;
        bool overlappedEnded = false;
        bool nextTestHeld = false;
        std::string runHidden = "not looked at";
        std::vector<std::string> overTheQuestion;
        guitest::withModalBox(
            [&](QWidget* box)
            {
                asked = true;
                pointerWhileAsked = pointerShown();
                guitest::grabWidget(box, QStringLiteral("main_window_run_close_question"));
                // The question lies above the run's window, once the window manager has stacked it.
                guitest::waitUntil(
                    [&]
                    {
                        overTheQuestion = guitest::windowsOver(box);
                        return overTheQuestion.empty();
                    });
                if (c.whileTimed)
                {
                    // The test under the question ends, and the run goes no further meanwhile: the
                    // next test's loading screen has not come, the last picture stays.
                    overlappedEnded = guitest::waitUntil([benchmark] { return !benchmark->glWidget(); });
                    nextTestHeld = !benchmark->glWidget() &&
                                   !(benchmark->loadingScreen() && benchmark->loadingScreen()->isVisible());
                    // The picture's own window shows once the X server has drawn it.
                    guitest::waitUntil(
                        [&]
                        {
                            const QImage screen = guitest::grabScreen(
                                QStringLiteral("main_window_run_close_question_over_the_run"));
                            runHidden = heldPictureFault(benchmark, screen);
                            if (runHidden.empty())
                                runHidden = questionFault(box, screen);
                            return runHidden.empty();
                        });
                }
                else
                {
                    // The loading screen stays and says that the run waits for the answer.
                    LoadingScreen* loading = benchmark->loadingScreen();
                    runHidden = !loading || !loading->isVisible() ? "no loading screen"
                                : loading->findChild<QLabel*>("preparingLabel")->text() !=
                                        QtUI::Dictionary::lookup("TestWaitingForAnswer")
                                    ? "no line that the run waits"
                                    : "";
                    if (runHidden.empty())
                        guitest::waitUntil(
                            [&]
                            {
                                runHidden = questionFault(
                                    box, guitest::grabScreen(QStringLiteral(
                                             "main_window_run_close_question_over_the_loading_screen")));
                                return runHidden.empty();
                            });
                }
                box->findChild<QAbstractButton*>(c.answerNo ? "rejectButton" : "acceptButton")->click();
                if (build)
                    build->release();
            },
            10000);
        window->close();

        EXPECT_TRUE(asked);
        EXPECT_TRUE(pointerWhileAsked);
        EXPECT_EQ(overTheQuestion, std::vector<std::string>());
        EXPECT_EQ(runHidden, "");
        // Once answered No, the loading screen waits no more.
        if (!c.whileTimed && c.answerNo)
        {
            ASSERT_NE(benchmark->loadingScreen(), nullptr);
            EXPECT_NE(benchmark->loadingScreen()->findChild<QLabel*>("preparingLabel")->text(),
                      QtUI::Dictionary::lookup("TestWaitingForAnswer"));
        }
        if (c.whileTimed)
        {
            EXPECT_TRUE(overlappedEnded);
            EXPECT_TRUE(nextTestHeld);
        }
        if (c.answerNo)
        {
            EXPECT_TRUE(window->isVisible());
            ASSERT_TRUE(guitest::waitUntil([this] { return closed > 0; }, guitest::runTimeoutMs));
            ASSERT_EQ(finished.size(), 1u);
            const tfw::TestResultList& results = finished.front();
            ASSERT_EQ(results.size(), 2u);
            ASSERT_FALSE(results[0].empty());
            EXPECT_EQ(results[0][0].test_id, "cl_tollek");
            EXPECT_EQ(results[0][0].status, c.miningStatus) << results[0][0].error_string;
            ASSERT_FALSE(results[1].empty());
            EXPECT_EQ(results[1][0].status, TestResult::OK) << results[1][0].error_string;
            EXPECT_EQ(sessionCount(), sessionsBefore + 1);
            EXPECT_EQ(window->currentPage(), static_cast<QWidget*>(window->resultsPage()));
        }
        else
        {
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->benchmarkPage(), nullptr);
            EXPECT_TRUE(finished.empty());
            EXPECT_EQ(sessionCount(), sessionsBefore);
        }
        EXPECT_TRUE(pointerShown());
        window.reset();
    }
}

} // namespace
