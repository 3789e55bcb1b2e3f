/*
 * Runs one path through the real main window: sessions are written to storage, their best results
 * reach the compare page, and a click on the menu button brings that page up. The database has to
 * be ready before the window is built, and the window has to exist before the test list and the
 * sessions arrive. The expectations then read the duel rows by test id and the own device's row by
 * object name.
 */
#include "qtuimodule/common/compare/ComparePage.h"
#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/compare/DuelWidget.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/compare/CompareDriver.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using QtUI::ComparePage;
using QtUI::DatabaseManager;
using QtUI::MainWindow;
using QtUI::ResourceHandler;
using resultsdriver::result;
using resultsdriver::stored;

namespace
{

DuelWidget* duelRow(ComparePage* page, const QString& testId)
{
    // The first row with the id, or null when the page has none.
    for (DuelWidget* row : page->findChildren<DuelWidget*>())
        if (row->testId() == testId)
            return row;
    return nullptr;
}

} // namespace

// The main window's own wiring: the best results of stored sessions go from the results page to
// the compare page, which the menu then brings to the front.
TEST(ResultsToCompareTest, BestResultsOfStoredSessionsReachTheComparePageInTheMainWindow)
{
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    resourceHandler->loadDictionaries();
    QFile::link(CORVANE_BUNDLE_DIR "/image", resourceHandler->getSynchronizedPath() + "/image");
    DatabaseManager* database = DatabaseManager::instance();
    // The spy has to be listening before the load starts, or a signal sent early would be missed
    // and the wait would time out.
    QSignalSpy initialized(database, &DatabaseManager::databaseInitialized);
    database->initFromSqlite(CORVANE_BUNDLE_DIR "/compare/compare.sqlite");
    ASSERT_TRUE(guitest::waitUntil([&] { return initialized.count() == 1; }));

    MainWindow window;
    ComparePage* compare = window.comparePage();
    resourceHandler->loadTestList();
    resultsdriver::SessionWriter sessions;
    // cl_tollek appears in both sessions, with 1500 and 2000, so the best is 2000 from the second
    // one. cl_peskar runs just in the first, and cl_driftel in neither, which leaves its score at
    // -1.
    sessions.write({"Config A"}, {stored({result("cl_tollek", 1500.0)}),
                                  stored({result("cl_peskar", 700.25, "mpixel/sec")})});
    sessions.write({"Config B"}, {stored({result("cl_tollek", 2000.0)})});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    QTest::mouseClick(window.findChild<QPushButton*>("compareButton"), Qt::LeftButton);
    ASSERT_EQ(window.currentPage(), compare);

    EXPECT_EQ(duelRow(compare, "cl_tollek")->ownScore(), 2000.0);
    EXPECT_EQ(duelRow(compare, "cl_peskar")->ownScore(), 700.25);
    EXPECT_EQ(duelRow(compare, "cl_peskar")->metricName(), "mpixel/sec");
    EXPECT_EQ(duelRow(compare, "cl_driftel")->ownScore(), -1.0);
    // The first test row is selected again: the own row shows the first test's best.
    auto* own = compare->findChild<QWidget*>("yourDeviceRow");
    EXPECT_EQ(own->findChild<QLabel*>("scoreLabel")->text(), "700.250");
    // The configuration belongs to the selected test's best result: cl_peskar ran under Config A,
    // though the best cl_tollek came from Config B.
    EXPECT_EQ(compare->findChild<QLabel*>("yourDeviceLabel")->text(), "Config A");
    comparedriver::screenshot(&window, {compare->findChild<ScrollWidget*>("compareScrollWidget")},
                              "compare_page_main_window");
}
