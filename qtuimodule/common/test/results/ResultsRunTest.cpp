/*
 * Runs one test through a real benchmark page and checks that its outcome reaches the results page
 * as the newest history entry. The fixture joins the resource handler, the benchmark page and the
 * results page by signals, so the test only starts the run, waits for it to close and reads the
 * rows. An earlier session is written first, which gives the order of the history something to
 * prove.
 */
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/RunFixture.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace resultsdriver;
using QtUI::BenchmarkPage;
using QtUI::ResourceHandler;
using QtUI::ResultsPage;

namespace
{

// The benchmark and results pages wired to each other and to the resource handler as the main
// window wires them, with this machine's configurations.
class ResultsRunTest : public guitest::RunFixture
{
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        results = new ResultsPage(&window);
        results->resize(window.size());
        addBenchmarkPage();
        // Connected before loadTestList(), as a signal sent before its connection exists never
        // reaches the page.
        QObject::connect(resourceHandler, &ResourceHandler::sendTestList, results,
                         &ResultsPage::onTestListReceived);
        QObject::connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries, results,
                         &ResultsPage::onResultHistoryEntriesReceived);
        QObject::connect(benchmark, &BenchmarkPage::benchmarkFinished, results,
                         &ResultsPage::onResultsReceived);
        // Qt calls slots in the order of connection, so the results page has handled the results
        // before the flag is set.
        QObject::connect(benchmark, &BenchmarkPage::benchmarkFinished, [this] { finished = true; });
        resourceHandler->loadTestList();
        configs = listConfigurations();
        ASSERT_FALSE(configs.empty());
        // Index 0 matches configs[0], whose name the run's history row must show.
        benchmark->onDeviceIndexReceived(0);
        showWindow();
    }

    ResultsPage* results = nullptr;
    std::vector<ConfigInfo> configs;
    bool finished = false;
};

TEST_F(ResultsRunTest, AMiningRunBecomesTheNewestHistoryEntry)
{
    SessionWriter sessions;
    sessions.write({"Earlier machine"}, {stored({result("cl_tollek", 0.125)})});
    // One stored session makes two rows, so sessions start at index 1. The run adds a third: it
    // takes index 1 and moves the earlier session to index 2.
    ASSERT_EQ(historyRows(results).size(), 2u);
    resourceHandler->onConfigsUpdated(configs);
    // Session folders are named by the second: the run's must follow the earlier one.
    ASSERT_NO_FATAL_FAILURE(sessions.waitForNextSessionSecond());

    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    const guard::testing::DisplaySettingsLock lock;
    benchmark->onStartButtonClicked({"cl_tollek"});
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(finished);

    const std::vector<ResultsHistoryItemWidget*> rows = historyRows(results);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1]->majorText().startsWith(lookup("LatestResults") + " - "));
    EXPECT_EQ(rows[1]->minorText().toStdString(), configs[0].name);
    EXPECT_EQ(rows[2]->minorText(), "Earlier machine");
    EXPECT_EQ(historyList(results)->currentItem(), rows[1]);
    const TestWidget* mining = results->rowFor("cl_tollek");
    ASSERT_NE(mining, nullptr);
    EXPECT_TRUE(mining->onscreenResultText().endsWith(" mhash/sec"))
        << mining->onscreenResultText().toStdString();
    // 0.125 is the stored session's score, so another figure shows that the row holds the run's
    // own result.
    EXPECT_NE(mining->onscreenResultText(), "0.125 mhash/sec");

    results->raise();
    guitest::grabWindow(&window, "results_after_mining_run");
}

} // namespace
