#include "qtuimodule/common/results/ResultsPage.h"

#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/OwnMounts.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"
#include "qtuimodule/common/widgets/ScrollWidget.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace resultsdriver;
using QtUI::ResourceHandler;
using QtUI::ResultsPage;
using tfw::TestResult;

namespace
{

using BestConfigs = std::map<std::string, std::string>;

// A spied signal's only argument; the types are registered by name only, so the variant is read
// as the type itself.
template <typename T> T payload(const QList<QVariant>& arguments)
{
    return *static_cast<const T*>(arguments.at(0).constData());
}

// The page in a window of the display's size, wired to the resource handler as the main window
// wires it, with the compiled-in test list.
class ResultsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<tfw::TestResultList>("tfw::TestResultList");
        qRegisterMetaType<BestConfigs>("std::map<std::string,std::string>");
        resourceHandler = ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        window.resize(1280, 720);
        page = new ResultsPage(&window);
        page->resize(window.size());
        QObject::connect(resourceHandler, &ResourceHandler::sendTestList, page,
                         &ResultsPage::onTestListReceived);
        QObject::connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries, page,
                         &ResultsPage::onResultHistoryEntriesReceived);
        resourceHandler->loadTestList();
    }

    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    QWidget* child(const char* name) const { return page->findChild<QWidget*>(name); }
    TestWidget* row(const std::string& id) const { return page->rowFor(id); }
    std::vector<ResultsHistoryItemWidget*> history() const { return historyRows(page); }

    GroupWidget* header(const char* titleKey) const
    {
        for (GroupWidget* candidate : page->findChildren<GroupWidget*>())
            if (candidate->title() == titleKey)
                return candidate;
        return nullptr;
    }

    // Which of the page's panels show, in the order of the panel-state table.
    std::vector<bool> panels() const
    {
        std::vector<bool> shown;
        for (const char* name : {"resultsPanel", "resultsHistoryScrollWidget", "descriptionPanel",
                                 "subresultsPanel", "diagramPanel"})
            shown.push_back(child(name)->isVisible());
        return shown;
    }

    static std::vector<bool> listState() { return {true, true, false, false, false}; }

    // A save failure's path: a session's folder in the results folder, as the user is shown it (the
    // home as "~"), then within shows.
    bool namesASessionFolder(const QString& path, const QString& within) const
    {
        const QString results = QtUI::HostFolders::maskHomePath(resourceHandler->getResultsPath()) + "/";
        const QString session = path.mid(results.size(), path.size() - results.size() - within.size());
        return path.startsWith(results) && path.endsWith(within) &&
               QDateTime::fromString(session, resourceHandler->getSessionDateFormat()).isValid();
    }

    // A run that could not be saved stays listed and shown as the newest session ("Config Newer",
    // 10 mhash/s), the earlier one ("Config Older") still there.
    void expectTheUnsavedRunShownNewest() const
    {
        const std::vector<ResultsHistoryItemWidget*> rows = history();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1]->minorText(), "Config Newer");
        EXPECT_EQ(rows[2]->minorText(), "Config Older");
        EXPECT_EQ(historyList(page)->currentItem(), rows[1]);
        EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "10.000 mhash/sec");
    }

    ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    ResultsPage* page = nullptr;
    SessionWriter sessions;
};

TEST_F(ResultsPageTest, TwoSessionsListBestThenNewestThenOlderAndClicksSwitchTheShownSession)
{
    sessions.write({"Config Older"},
                   {stored({result("cl_tollek", 12.5)}), stored({result("cl_driftel", 3.25)})});
    sessions.write({"Config Newer"}, {stored({result("cl_tollek", 10.0)})});
    show();

    const std::vector<ResultsHistoryItemWidget*> rows = history();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->majorText(), lookup("BestResults"));
    EXPECT_TRUE(rows[0]->minorText().isEmpty());
    EXPECT_TRUE(rows[1]->majorText().startsWith(lookup("LatestResults") + " - ")) << rows[1]->majorText();
    EXPECT_EQ(rows[1]->minorText(), "Config Newer");
    EXPECT_EQ(rows[2]->minorText(), "Config Older");
    EXPECT_TRUE(isBold(rows[0]));
    EXPECT_TRUE(isBold(rows[1]));
    EXPECT_FALSE(isBold(rows[2]));
    // The older row's first line is a display date: it reads back as one.
    EXPECT_TRUE(
        QDateTime::fromString(rows[2]->majorText(), resourceHandler->getDisplayDateFormat()).isValid());

    // The newest session is selected and shown: its one test, nothing of the older one.
    EXPECT_EQ(historyList(page)->currentItem(), rows[1]);
    EXPECT_TRUE(rows[1]->isSelected);
    EXPECT_EQ(onscreenLines(row("cl_tollek")), std::make_pair(QString("10.000 mhash/sec"), QString()));
    EXPECT_TRUE(row("cl_tollek")->isVisible());
    EXPECT_FALSE(row("cl_driftel")->isVisible());
    EXPECT_FALSE(header("GroupTitle-computer_vision")->isVisible());
    EXPECT_TRUE(header("GroupTitle-throughput")->isVisible());
    guitest::grabWindow(&window, "results_newest_session");

    clickRow(rows[2]);
    EXPECT_EQ(historyList(page)->currentItem(), rows[2]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "12.500 mhash/sec");
    EXPECT_EQ(onscreenLines(row("cl_driftel")).first, "3.250 mhash/sec");
    EXPECT_TRUE(row("cl_driftel")->isVisible());
    EXPECT_TRUE(header("GroupTitle-computer_vision")->isVisible());

    // The best of both sessions, with the configuration that made each as second line.
    clickRow(rows[0]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")),
              std::make_pair(QString("12.500 mhash/sec"), QString("Config Older")));
    EXPECT_EQ(onscreenLines(row("cl_driftel")),
              std::make_pair(QString("3.250 mhash/sec"), QString("Config Older")));
    guitest::grabWindow(&window, "results_best");

    clickRow(rows[1]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "10.000 mhash/sec");
    EXPECT_FALSE(row("cl_driftel")->isVisible());
}

TEST_F(ResultsPageTest, ASessionWithoutAKnownConfigurationHasOneLineAndStillShowsItsResults)
{
    // The result names a configuration the session's list does not hold.
    sessions.write({"Config A"}, {stored({result("cl_tollek", 3.0, "mhash/sec", 4)})});
    sessions.write({"Config B"}, {stored({result("cl_tollek", 5.0)})});
    show();

    const std::vector<ResultsHistoryItemWidget*> rows = history();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2]->minorText().isEmpty());
    EXPECT_TRUE(rows[2]->findChild<QLabel*>("minorLabel")->isHidden());
    clickRow(rows[2]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "3.000 mhash/sec");
    // Not a best result's configuration either: the Best Results view has no second line for it.
    clickRow(rows[0]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")),
              std::make_pair(QString("5.000 mhash/sec"), QString("Config B")));
}

TEST_F(ResultsPageTest, AStoredSessionFolderNameReadsAsADisplayDate)
{
    const QString folder = resourceHandler->getResultsPath() + "/2014-05-02_10-20-30";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile configurations(folder + "/configurations");
    ASSERT_TRUE(configurations.open(QIODevice::WriteOnly));
    configurations.write("Device X\n");
    configurations.close();
    QFile mining(folder + "/cl_tollek.json");
    ASSERT_TRUE(mining.open(QIODevice::WriteOnly));
    mining.write(QByteArray::fromStdString(stored({result("cl_tollek", 8.0)}).json));
    mining.close();
    resourceHandler->loadResultHistory();
    show();

    const std::vector<ResultsHistoryItemWidget*> rows = history();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->majorText(), lookup("LatestResults") + " - 02 May 2014 10:20:30");
    EXPECT_EQ(rows[1]->minorText(), "Device X");
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "8.000 mhash/sec");
}

TEST_F(ResultsPageTest, MiningOnThreeDevicesShowsTheSumAndListsEachDeviceOnClick)
{
    std::vector<TestResult> devices = {result("cl_tollek", 10.0, "mhash/sec", 0),
                                       result("cl_tollek", 20.0, "mhash/sec", 1),
                                       result("cl_tollek", 30.0, "mhash/sec", 2)};
    const char* names[] = {"Device A", "Device B", "Device C"};
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].compute_result.device_name = names[i];
    sessions.write({"Config A", "Config B", "Config C"},
                   {stored(devices), stored({result("cl_driftel", 2.0)})});
    show();

    TestWidget* mining = row("cl_tollek");
    EXPECT_EQ(onscreenLines(mining).first, "60.000 mhash/sec");
    EXPECT_TRUE(mining->isOnscreenArrowVisible());
    EXPECT_FALSE(row("cl_driftel")->isOnscreenArrowVisible());

    clickResult(mining);
    EXPECT_EQ(panels(), (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(page->findChild<QLabel*>("subresultsTitleLabel")->text(), lookup("TestTitle-cl_tollek"));
    auto* deviceList = page->findChild<ScrollWidget*>("subresultsScrollWidget");
    ASSERT_EQ(deviceList->count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* device = qobject_cast<ResultsHistoryItemWidget*>(deviceList->widgetAt(i));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->majorText(), QString("%1.000 mhash/sec").arg(10 * (i + 1)));
        EXPECT_EQ(device->minorText(), names[i]);
    }
    guitest::grabWindow(&window, "results_devices");

    // A row without the arrow opens nothing; a second click on the mining result closes.
    clickResult(row("cl_driftel"));
    EXPECT_TRUE(child("subresultsPanel")->isVisible());
    clickResult(mining);
    EXPECT_EQ(panels(), listState());

    // The close button closes the panel too.
    clickResult(mining);
    QTest::mouseClick(page->findChild<QPushButton*>("subresultsCloseButton"), Qt::LeftButton);
    EXPECT_EQ(panels(), listState());
}

TEST_F(ResultsPageTest, DescriptionOpensOnARowsClickAndClosesOnTheSecondOnTheSameRow)
{
    sessions.write({"Config A"}, {stored({result("cl_tollek", 1.0)}), stored({result("cl_driftel", 2.0)})});
    show();

    clickDescription(row("cl_tollek"));
    EXPECT_EQ(panels(), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(page->findChild<QLabel*>("descriptionTitleLabel")->text(), lookup("TestTitle-cl_tollek"));
    guitest::grabWindow(&window, "results_description");

    // Another row's description only replaces the content.
    clickDescription(row("cl_driftel"));
    EXPECT_TRUE(child("descriptionPanel")->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>("descriptionTitleLabel")->text(), lookup("TestTitle-cl_driftel"));
    clickDescription(row("cl_driftel"));
    EXPECT_EQ(panels(), listState());

    // Opening the description closes the per-device panel.
    sessions.write({"Config A", "Config B"}, {stored({result("cl_tollek", 1.0, "mhash/sec", 0),
                                                      result("cl_tollek", 2.0, "mhash/sec", 1)})});
    clickResult(row("cl_tollek"));
    EXPECT_TRUE(child("subresultsPanel")->isVisible());
    clickDescription(row("cl_tollek"));
    EXPECT_EQ(panels(), (std::vector<bool>{true, false, true, false, false}));
}

// A test's own text names a folder of the home as every message of the program does: "~".
TEST_F(ResultsPageTest, FailedAndCancelledResultsShowTheirStatusAndErrorAndEmptyRowsHide)
{
    const std::string cache = QDir::homePath().toStdString() + "/.cache/pocl";
    sessions.write({"Config A"}, {stored({failed("cl_driftel", TestResult::FAILED, "OUT_OF_MEMORY")}),
                                  stored({failed("cl_morlund", TestResult::CANCELLED, "Test cancelled")}),
                                  stored({failed("cl_tollek", TestResult::FAILED,
                                                 "The kernel cache folder " + cache + " is read-only")})});
    show();

    EXPECT_EQ(onscreenLines(row("cl_driftel")), std::make_pair(QString("Failed"), QString("Out of memory")));
    EXPECT_EQ(onscreenLines(row("cl_morlund")),
              std::make_pair(QString("Cancelled"), QString("Test cancelled")));
    EXPECT_EQ(
        onscreenLines(row("cl_tollek")),
        std::make_pair(QString("Failed"), QString("The kernel cache folder ~/.cache/pocl is read-only")));
    for (const char* id : {"cl_driftel", "cl_morlund", "cl_tollek"})
        EXPECT_TRUE(row(id)->isVisible()) << id;
    for (const char* id : {"cl_peskar", "cl_zarvex"})
        EXPECT_FALSE(row(id)->isVisible()) << id;
    EXPECT_TRUE(header("GroupTitle-computer_vision")->isVisible());
    EXPECT_TRUE(header("GroupTitle-video_processing")->isVisible());
    EXPECT_FALSE(header("GroupTitle-graphics")->isVisible());
    EXPECT_TRUE(header("GroupTitle-throughput")->isVisible());
    guitest::grabWindow(&window, "results_failed_cancelled");

    // Failed results never become best results.
    EXPECT_TRUE(page->getBestResults().empty());
}

TEST_F(ResultsPageTest, StrictlyBetterLaterSessionsReplaceTheBestAndEveryDeliveryIsSent)
{
    QSignalSpy bestSpy(page, &ResultsPage::sendBestResults);
    QSignalSpy configSpy(page, &ResultsPage::sendBestConfigs);

    sessions.write({"Config A"}, {stored({result("cl_tollek", 12.5)})});
    sessions.write({"Config B"}, {stored({result("cl_tollek", 12.5)})});
    ASSERT_EQ(bestSpy.count(), 2);
    ASSERT_EQ(configSpy.count(), 2);
    // An equal score keeps the older session's result and configuration.
    auto best = payload<tfw::TestResultList>(bestSpy.last());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0][0].score, 12.5);
    EXPECT_EQ(page->getBestConfigs().at("cl_tollek"), "Config A");

    // A multi-device run competes with its sum and names its last device's configuration.
    sessions.write(
        {"Config C", "Config D", "Config E"},
        {stored({result("cl_tollek", 10.0, "mhash/sec", 0), result("cl_tollek", 20.0, "mhash/sec", 1),
                 result("cl_tollek", 30.0, "mhash/sec", 2)})});
    ASSERT_EQ(bestSpy.count(), 3);
    best = payload<tfw::TestResultList>(bestSpy.last());
    ASSERT_EQ(best.size(), 1u);
    ASSERT_EQ(best[0].size(), 1u);
    EXPECT_DOUBLE_EQ(best[0][0].score, 60.0);
    EXPECT_EQ(best[0][0].compute_result.configId, 2);
    const auto configs = payload<BestConfigs>(configSpy.last());
    EXPECT_EQ(configs.at("cl_tollek"), "Config E");

    // A run with a failed device neither enters nor improves.
    sessions.write({"Config F"}, {stored({result("cl_tollek", 100.0, "mhash/sec", 0),
                                          failed("cl_tollek", TestResult::FAILED, "OUT_OF_MEMORY")}),
                                  stored({result("cl_driftel", 1.5)})});
    ASSERT_EQ(bestSpy.count(), 4);
    best = payload<tfw::TestResultList>(bestSpy.last());
    ASSERT_EQ(best.size(), 2u);
    EXPECT_DOUBLE_EQ(best[0][0].score, 60.0);
    EXPECT_EQ(best[1][0].test_id, "cl_driftel");
    EXPECT_EQ(page->getBestConfigs().at("cl_tollek"), "Config E");
    EXPECT_EQ(page->getBestConfigs().at("cl_driftel"), "Config F");

    // Its own view shows the sum of the devices that did finish.
    show();
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "100.000 mhash/sec");
    clickRow(history()[0]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")),
              std::make_pair(QString("60.000 mhash/sec"), QString("Config E")));

    // Clearing the history sends an empty best list and no configurations.
    ASSERT_TRUE(resourceHandler->clearResults(true));
    ASSERT_EQ(bestSpy.count(), 5);
    EXPECT_TRUE(payload<tfw::TestResultList>(bestSpy.last()).empty());
    EXPECT_EQ(configSpy.count(), 4);
}

TEST_F(ResultsPageTest, EmptyHistoryShowsTheDisabledNoResultsRowAndNoTestRow)
{
    QSignalSpy bestSpy(page, &ResultsPage::sendBestResults);
    QSignalSpy configSpy(page, &ResultsPage::sendBestConfigs);
    resourceHandler->loadResultHistory();
    show();

    ASSERT_EQ(bestSpy.count(), 1);
    EXPECT_TRUE(payload<tfw::TestResultList>(bestSpy.last()).empty());
    EXPECT_EQ(configSpy.count(), 0);
    const std::vector<ResultsHistoryItemWidget*> rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->majorText(), "No results yet.");
    EXPECT_FALSE(historyList(page)->isEnabled());
    EXPECT_EQ(historyList(page)->currentItem(), rows[0]);
    for (TestWidget* test : page->findChildren<TestWidget*>())
        EXPECT_FALSE(test->isVisible()) << test->getTestId();
    for (GroupWidget* group : page->findChildren<GroupWidget*>())
        EXPECT_FALSE(group->isVisible()) << group->title().toStdString();
    guitest::grabWindow(&window, "results_empty");
}

TEST_F(ResultsPageTest, ResultListsWithoutResultsLeaveTheirRowsAtTheResetTexts)
{
    QSignalSpy bestSpy(page, &ResultsPage::sendBestResults);
    sessions.write({"Config A"}, {{"cl_driftel", R"({"results": []})"}, stored({result("cl_tollek", 4.0)})});
    show();

    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(onscreenLines(row("cl_driftel")).first, lookup("Results_NA"));
    EXPECT_FALSE(row("cl_driftel")->isVisible());
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "4.000 mhash/sec");
    ASSERT_EQ(bestSpy.count(), 1);
    const auto best = payload<tfw::TestResultList>(bestSpy.last());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0][0].test_id, "cl_tollek");

    // Shown directly, an empty list is passed over and the others are written.
    page->resetRows();
    page->showResults({{}, {result("cl_driftel", 2.0)}, {}}, true);
    page->hideEmptyRows();
    EXPECT_EQ(onscreenLines(row("cl_driftel")).first, "2.000 mhash/sec");
    EXPECT_FALSE(row("cl_tollek")->isVisible());
}

TEST_F(ResultsPageTest, ATestListAfterTheHistoryBuildsTheRowsOnceAndShowsTheNewestSession)
{
    auto* late = new ResultsPage(&window);
    late->resize(window.size());
    QObject::connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries, late,
                     &ResultsPage::onResultHistoryEntriesReceived);
    sessions.write({"Config A"}, {stored({result("cl_tollek", 7.0)})});
    EXPECT_EQ(late->rowFor("cl_tollek"), nullptr);

    QObject::connect(resourceHandler, &ResourceHandler::sendTestList, late, &ResultsPage::onTestListReceived);
    resourceHandler->loadTestList();
    ASSERT_NE(late->rowFor("cl_tollek"), nullptr);
    EXPECT_EQ(onscreenLines(late->rowFor("cl_tollek")).first, "7.000 mhash/sec");
    const int rowCount = late->findChildren<TestWidget*>().size();
    resourceHandler->loadTestList();
    EXPECT_EQ(late->findChildren<TestWidget*>().size(), rowCount);
    delete late;
}

// A session whose result files could not be read is named in a line above the history, by its date
// or, for a folder of another name, by that name, until the user has seen the page with it.
TEST_F(ResultsPageTest, ASessionSetAsideIsNamedAboveTheHistoryUntilTheUserHasSeenIt)
{
    const auto writeSession = [this](const QString& folder, const QByteArray& text)
    {
        const QString path = resourceHandler->getResultsPath() + "/" + folder;
        ASSERT_TRUE(QDir().mkpath(path));
        QFile file(path + "/cl_tollek.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    };
    const QByteArray whole = QByteArray::fromStdString(stored({result("cl_tollek", 8.0)}).json);
    // Two results cut short, as a full disk left them before results were written whole.
    writeSession("2024-05-02_10-00-00", whole.left(whole.size() / 2));
    writeSession("2024-05-01_10-00-00", whole.left(whole.size() / 3));
    writeSession("2024-05-03_10-00-00", whole);
    resourceHandler->loadResultHistory();
    // A run saved before the user opens the page sets nothing aside; the line stays.
    sessions.write({"Config A"}, {stored({result("cl_tollek", 5.0)})});
    auto* line = page->findChild<QLabel*>("setAsideLabel");
    show();

    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(),
              QtUI::Dictionary::lookup("ResultsSetAside", {"01 May 2024 10:00:00, 02 May 2024 10:00:00"}));
    EXPECT_TRUE(guitest::showsWholeText(line));
    EXPECT_LE(line->mapTo(page, QPoint(0, line->height())).y(),
              historyList(page)->mapTo(page, QPoint(0, 0)).y());
    ASSERT_EQ(history().size(), 3u) << "best results, the run and the whole session";
    guitest::grabWindow(&window, "results_session_set_aside");

    // The user leaves the page and comes back: the line has said what it had to.
    page->hide();
    page->show();
    EXPECT_FALSE(line->isVisible());

    // Set aside while the page shows, the folder named by its name; gone once the page was left.
    writeSession("copied by hand", "{\"results\": [");
    resourceHandler->loadResultHistory();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QtUI::Dictionary::lookup("ResultsSetAside", {"copied by hand"}));
    guitest::grabWindow(&window, "results_folder_set_aside");
    page->hide();
    page->show();
    EXPECT_FALSE(line->isVisible());

    // The files set aside are read no more: the next load names nothing.
    resourceHandler->loadResultHistory();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(history().size(), 3u);
}

} // namespace

// A session the disk had no room for: the page names the file and why, and shows the run.
using UserFilesResultsPage = ResultsPageTest;

TEST_F(UserFilesResultsPage, FullDiskSaveIsNamedOnThePageWithTheRunStillShown)
{
    sessions.write({"Config Older"}, {stored({result("cl_tollek", 12.5)})});
    // The run is saved where no file may grow past 64 KB, as on a full disk; its results are
    // larger.
    tfw::TestResult large = result("cl_tollek", 10.0);
    large.error_string = std::string(200000, 'e');
    QString failed;
    QObject::connect(resourceHandler, &ResourceHandler::sessionSaveFailed, page,
                     [&failed](const QString& path, const QString& reason)
                     { failed = path + " | " + reason; });
    // The wait for the session's second runs the event loop: here, before the child.
    ASSERT_NO_FATAL_FAILURE(sessions.waitForNextSessionSecond());
    ASSERT_TRUE(
        guitest::withFileSizeLimit(64 * 1024, [&] { sessions.write({"Config Newer"}, {stored({large})}); }));
    show();

    auto* failure = page->findChild<QLabel*>("saveFailureLabel");
    EXPECT_TRUE(failure->isVisible());
    const QString path = failed.section(" | ", 0, 0);
    EXPECT_TRUE(namesASessionFolder(path, "/cl_tollek.json")) << failed.toStdString();
    EXPECT_EQ(failure->text(), QtUI::Dictionary::lookup("ResultsNotSaved", {path, std::strerror(EFBIG)}));
    EXPECT_TRUE(guitest::showsWholeText(failure));
    ASSERT_NO_FATAL_FAILURE(expectTheUnsavedRunShownNewest());
    guitest::grabWindow(&window, "results_not_saved");

    // The next history read from the disk has the earlier session only, and the notice goes.
    resourceHandler->loadResultHistory();
    EXPECT_FALSE(failure->isVisible());
    EXPECT_EQ(history().size(), 2u);
}

// A run saved where the results folder is read-only (EROFS: a read-only mount of it in mounts of a
// process of the case's own), so that the session's working folder cannot be made: the page names
// the session's folder and why, the run is still shown, and the log says why.
using UserHomesResultsPage = ResultsPageTest;

TEST_F(UserHomesResultsPage, ASaveWhoseFolderCannotBeMadeIsNamedWithWhyAndTheRunStillShown)
{
    sessions.write({"Config Older"}, {stored({result("cl_tollek", 12.5)})});
    const QString results = resourceHandler->getResultsPath();
    const QStringList before =
        QDir(results).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QString failed;
    QObject::connect(resourceHandler, &ResourceHandler::sessionSaveFailed, page,
                     [&failed](const QString& path, const QString& reason)
                     { failed = path + " | " + reason; });
    // The wait for the session's second runs the event loop: here, before the child.
    ASSERT_NO_FATAL_FAILURE(sessions.waitForNextSessionSecond());
    testing::internal::CaptureStdout();
    const std::string apart =
        guitest::inOwnMounts([&] { return guitest::bindReadOnly(results); }, [&]
                             { sessions.write({"Config Newer"}, {stored({result("cl_tollek", 10.0)})}); });
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    if (!apart.empty())
        GTEST_SKIP() << "no mounts of the case's own: " << apart;
    show();

    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    const QString path = failed.section(" | ", 0, 0);
    EXPECT_EQ(failed, path + " | " + readOnly);
    EXPECT_TRUE(namesASessionFolder(path, "")) << failed;
    auto* failure = page->findChild<QLabel*>("saveFailureLabel");
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), QtUI::Dictionary::lookup("ResultsNotSaved", {path, readOnly}));
    EXPECT_TRUE(guitest::showsWholeText(failure));
    EXPECT_TRUE(log.contains("Cannot create session path:" + path + " (" + readOnly + ")")) << log;
    ASSERT_NO_FATAL_FAILURE(expectTheUnsavedRunShownNewest());
    guitest::grabWindow(&window, "results_not_saved_read_only");
    EXPECT_EQ(QDir(results).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // Clicked, the earlier session shows; read again from the disk, the history has it alone.
    clickRow(history()[2]);
    EXPECT_EQ(onscreenLines(row("cl_tollek")).first, "12.500 mhash/sec");
    resourceHandler->loadResultHistory();
    EXPECT_EQ(history().size(), 2u);
}
