#include "CompareDriver.h"
#include "qtuimodule/common/ComparePage.h"
#include "qtuimodule/common/DatabaseManager.h"
#include "qtuimodule/common/DuelWidget.h"
#include "qtuimodule/common/ResourceHandler.h"
#include "qtuimodule/common/ResultsPage.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using QtUI::ComparePage;
using QtUI::DatabaseManager;
using QtUI::ResourceHandler;
using QtUI::ResultsPage;
using resultsdriver::result;
using resultsdriver::stored;

namespace
{

DuelWidget* duelRow(ComparePage* page, const QString& testId)
{
    for (DuelWidget* row : page->findChildren<DuelWidget*>())
        if (row->testId() == testId)
            return row;
    return nullptr;
}

} // namespace

// The results page and the compare page wired as the main window wires them: the best results
// of stored sessions reach the duel rows and the computer's own row.
TEST(ResultsToCompareTest, BestResultsOfStoredSessionsReachTheComparePage)
{
    ResourceHandler* handler = ResourceHandler::instance();
    handler->loadDictionaries();
    QFile::link(CORVANE_BUNDLE_DIR "/image", handler->getSynchronizedPath() + "/image");
    DatabaseManager* database = DatabaseManager::instance();
    QSignalSpy initialized(database, &DatabaseManager::databaseInitialized);
    database->initFromSqlite(CORVANE_BUNDLE_DIR "/compare/compare.sqlite");
    ASSERT_TRUE(QTest::qWaitFor([&] { return initialized.count() == 1; }, 20000));

    QWidget window;
    window.resize(1280, 720);
    auto* results = new ResultsPage(&window);
    auto* compare = new ComparePage(&window);
    results->hide();
    compare->resize(window.size());
    QObject::connect(handler, &ResourceHandler::sendTestList, results, &ResultsPage::onTestListReceived);
    QObject::connect(handler, &ResourceHandler::sendTestList, compare, &ComparePage::onTestListReceived);
    QObject::connect(handler, &ResourceHandler::sendResultHistoryEntries, results,
                     &ResultsPage::onResultHistoryEntriesReceived);
    QObject::connect(results, &ResultsPage::sendBestResults, compare, &ComparePage::onResultsReceived);
    QObject::connect(results, &ResultsPage::sendBestConfigs, compare, &ComparePage::onConfigsReceived);
    handler->loadTestList();

    resultsdriver::SessionWriter sessions;
    sessions.write({"Config A"}, {stored({result("cl_tollek", 1500.0)}),
                                  stored({result("cl_peskar", 700.25, "mpixel/sec")})});
    sessions.write({"Config B"}, {stored({result("cl_tollek", 2000.0)})});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(duelRow(compare, "cl_tollek")->ownScore(), 2000.0);
    EXPECT_EQ(duelRow(compare, "cl_peskar")->ownScore(), 700.25);
    EXPECT_EQ(duelRow(compare, "cl_peskar")->metric(), "mpixel/sec");
    EXPECT_EQ(duelRow(compare, "cl_driftel")->ownScore(), -1.0);
    // The first test row is selected again: the own row shows the first test's best.
    auto* own = compare->findChild<QWidget*>("yourDeviceRow");
    EXPECT_EQ(own->findChild<QLabel*>("scoreLabel")->text(), "700.250");
    EXPECT_EQ(compare->findChild<QLabel*>("yourDeviceLabel")->text(), "Config A");
    comparedriver::screenshot(&window, {compare->findChild<ScrollWidget*>("compareScrollWidget")},
                              "compare_page_stored_session");
}
