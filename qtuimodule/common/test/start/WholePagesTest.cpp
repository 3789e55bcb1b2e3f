#include "cvx/cl/ConfigurationList.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/compare/ComparePage.h"
#include "qtuimodule/common/compare/CompareWidget.h"
#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/info/InfoWidget.h"
#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"
#include "qtuimodule/common/test/start/FittedWindow.h"
#include "qtuimodule/common/test/start/SettingsPanels.h"
#include "qtuimodule/common/widgets/ScrollWidget.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using QtUI::MainWindow;
using QtUI::ResourceHandler;
using resultsdriver::result;
using resultsdriver::stored;

namespace
{

// Texts a page cuts short on purpose, with an ellipsis where they are longer than their room: the
// test rows' descriptions, and the duel's device names, which keep the make and the start of the model.
const QStringList elidedOnPurpose = {QStringLiteral("descriptionLabel"), QStringLiteral("yourDeviceLabel"),
                                     QStringLiteral("otherDeviceLabel")};

// The main window as start-up leaves it after runs were stored and the compare data arrived: this
// machine's devices, the compiled-in test list, two stored sessions, the bundle's compare database
// with its device pictures, the information page's data collected.
class WholePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string missing = guitest::noWindowManager(); !missing.empty())
            GTEST_SKIP() << missing;
        resourceHandler->loadDictionaries();
        resourceHandler->setPrivacyAccepted();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        QFile::link(CORVANE_BUNDLE_DIR "/image", resourceHandler->getSynchronizedPath() + "/image");
        QtUI::DatabaseManager* database = QtUI::DatabaseManager::instance();
        QSignalSpy initialized(database, &QtUI::DatabaseManager::databaseInitialized);
        database->initFromSqlite(CORVANE_BUNDLE_DIR "/compare/compare.sqlite");
        ASSERT_TRUE(guitest::waitUntil([&] { return initialized.count() == 1; }, guitest::windowWaitMs));

        window = std::make_unique<MainWindow>();
        window->setDeviceList(listConfigurations());
        resourceHandler->loadTestList();
        resultsdriver::SessionWriter sessions;
        sessions.write(
            {"Portable Computing Language pthread"},
            {stored({result("cl_tollek", 1500.0)}), stored({result("cl_peskar", 700.25, "mpixel/sec")})});
        sessions.write({"Portable Computing Language pthread"}, {stored({result("cl_tollek", 2000.0)})});
        QSignalSpy collected(window->infoPage(), &QtUI::InfoPage::dataCollected);
        window->infoPage()->startCollecting();
        ASSERT_TRUE(guitest::waitUntil([&] { return collected.count() == 1; }, guitest::windowWaitMs));
        ASSERT_NO_FATAL_FAILURE(fittedwindow::showFitted(*window));
    }

    void TearDown() override { QSettings().remove("privacy"); }

    // The page as it shows once its layout has settled: every text whole. Its picture is saved with
    // the window's size in its name: the window's own drawing, or the screen as the X server shows it
    // where a test's GL widget lies under the page's texts (the case has a display of its own).
    void expectWhole(QWidget* page, const QString& name, bool screen = false)
    {
        const QString windowSize = QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        std::string faults;
        const bool whole = guitest::waitUntil(
            [&]
            {
                faults = guitest::textsNotWhole(page, elidedOnPurpose);
                return faults.empty();
            },
            guitest::windowWaitMs);
        EXPECT_TRUE(whole) << name.toStdString() << " in a window of " << windowSize.toStdString() << ":"
                           << faults;
        if (screen)
            guitest::grabScreen(QStringLiteral("whole_%1").arg(name));
        else
            guitest::grabWindow(window.get(), QStringLiteral("whole_%1_%2").arg(name, windowSize));
    }

    void open(const char* button) { window->findChild<QPushButton*>(button)->click(); }

    ResourceHandler* resourceHandler = ResourceHandler::instance();
    // Made once the dictionaries are loaded, as start-up makes it.
    std::unique_ptr<MainWindow> window;
};

} // namespace

// The main window on the screen it runs on (1024 x 600, with a desktop's panel, or large enough for
// its full size), as a user goes through it: every page shows each of its labels and buttons whole,
// none cut by the widgets around it or short of its room, no score or name elided but on purpose.
TEST_F(WholePages, EveryPageShowsItsTextsWhole)
{
    expectWhole(window->homePage(), "home");
    open("resultsButton");
    expectWhole(window->resultsPage(), "results");
    open("settingsButton");
    forEachSettingsPanel(*window, [&](const char* panel)
                         { expectWhole(window->optionsPage(), QStringLiteral("settings_%1").arg(panel)); });
}

// The compare page with its device list, then with the duel of the computer and the best device,
// both sides' scores whole.
TEST_F(WholePages, TheComparePageAndItsDuelShowTheirTextsWhole)
{
    open("compareButton");
    QtUI::ComparePage* compare = window->comparePage();
    expectWhole(compare, "compare");
    auto* devices = compare->findChild<ScrollWidget*>("compareScrollWidget");
    ASSERT_GT(devices->count(), 1);
    QWidget* best = devices->widgetAt(1);
    QTest::mouseClick(best, Qt::LeftButton, Qt::NoModifier, best->rect().center());
    ASSERT_TRUE(compare->findChild<QWidget*>("duelPanel")->isVisible());
    expectWhole(compare, "compare_duel");
    guitest::grabScreen(QStringLiteral("whole_compare_duel_on_the_desktop"));
}

// The information page's summary, then with the OpenCL details beside it.
TEST_F(WholePages, TheInformationPageShowsItsTextsWhole)
{
    open("infoButton");
    QtUI::InfoPage* info = window->infoPage();
    ASSERT_TRUE(guitest::waitUntil([&] { return !info->findChildren<InfoWidget*>().isEmpty(); },
                                   guitest::windowWaitMs));
    expectWhole(info, "info");
    InfoWidget* api = nullptr;
    for (InfoWidget* row : info->findChildren<InfoWidget*>())
        if (row->getTitle() == "CL API")
            api = row;
    ASSERT_NE(api, nullptr);
    auto* part = api->findChild<QWidget*>("infoPanel");
    QTest::mouseClick(api, Qt::LeftButton, Qt::NoModifier, part->mapTo(api, part->rect().center()));
    auto* details = info->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
    ASSERT_TRUE(guitest::waitUntil([&] { return details->isVisible() && details->count() > 0; },
                                   guitest::windowWaitMs));
    expectWhole(info, "info_opencl");
}

// A run's loading screen over the whole screen, as the window manager made the window full screen,
// with the test held in its program build behind another process's: its longest line shows.
TEST_F(WholePages, TheRunsLoadingScreenShowsItsTextsWhole)
{
    guitest::FirstRunHeld first;
    ASSERT_TRUE(first.held());
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    QtUI::BenchmarkPage* benchmark = window->benchmarkPage();
    int closed = 0;
    QObject::connect(benchmark, &QtUI::BenchmarkPage::benchmarkClosed, [&] { ++closed; });
    benchmark->onStartButtonClicked({"cl_tollek"});
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QString waiting = QtUI::Dictionary::lookup(QStringLiteral("TestWaitingForBuild"));
    ASSERT_TRUE(guitest::waitUntil(
        [&]
        {
            LoadingScreen* loading = benchmark->loadingScreen();
            return window->isFullScreen() && window->size() == screen && loading && loading->isVisible() &&
                   loading->findChild<QLabel*>("preparingLabel")->text() == waiting;
        },
        guitest::runTimeoutMs))
        << "the loading screen over the full screen, saying what the test waits for";
    expectWhole(benchmark, "loading_screen", true);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(guitest::waitUntil([&] { return closed > 0; }, guitest::runTimeoutMs));
}
