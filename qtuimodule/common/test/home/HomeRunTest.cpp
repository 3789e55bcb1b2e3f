/*
 * Runs the home page and the benchmark page together on this machine's own configurations and test
 * list. A start click sends the chosen ids from the home page to the benchmark page, whose
 * benchmarkClosed signal goes back to the home page and also raises the fixture's counter. One
 * test looks at the state after loading; the other narrows the checks to one test, runs it and
 * looks for its result file. The signals have to be connected before loadTestList, which delivers
 * the list through one of them.
 */
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/gui/RunFixture.h"
#include "qtuimodule/common/test/home/HomePageDriver.h"
#include "testfw/Descriptor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using homedriver::clickPart;
using QtUI::BenchmarkPage;
using QtUI::HomePage;
using QtUI::ResourceHandler;

namespace
{

// The home page and the benchmark page wired as the main window wires them, with this
// machine's configurations and the compiled-in test list.
class HomeRunTest : public guitest::RunFixture
{
protected:
    // The base SetUp comes first because it fetches resourceHandler, used on the next line. The
    // benchmark page is added after the home page so that it lies above it during a run.
    void SetUp() override
    {
        RunFixture::SetUp();
        resourceHandler->setPrivacyAccepted();
        window.resize(1280, 720);
        home = new HomePage(&window);
        home->resize(window.size());
        addBenchmarkPage();
        QObject::connect(home, &HomePage::sendSelectedDeviceIndex, benchmark,
                         &BenchmarkPage::onDeviceIndexReceived);
        QObject::connect(home, &HomePage::sendSelectedDeviceString, benchmark,
                         &BenchmarkPage::onDeviceNameReceived);
        QObject::connect(home, &HomePage::startButtonClicked, benchmark,
                         &BenchmarkPage::onStartButtonClicked);
        QObject::connect(benchmark, &BenchmarkPage::benchmarkClosed, home, &HomePage::onBenchmarkClosed);
        QObject::connect(benchmark, &BenchmarkPage::enableStartButton, button("startButton"),
                         &QPushButton::setEnabled);
        QObject::connect(resourceHandler, &ResourceHandler::sendTestList, home,
                         &HomePage::onTestListReceived);

        configs = listConfigurations();
        home->setConfigs(configs);
        // Comes after the connection to onTestListReceived, as a signal sent earlier would be
        // lost, and after setConfigs, so the page knows its devices when the rows arrive.
        resourceHandler->loadTestList();
        showWindow();
    }

    QPushButton* button(const char* name) const { return homedriver::button(home, name); }
    TestWidget* row(const std::string& id) const { return homedriver::testRow(home, id); }
    bool startEnabled() const { return homedriver::startEnabled(home); }

    HomePage* home = nullptr;
    std::vector<ConfigInfo> configs;
};

TEST_F(HomeRunTest, MachineListSelectsThePoclDeviceAndChecksEveryTest)
{
    ASSERT_FALSE(configs.empty());
    const std::vector<DeviceWidget*> devices = homedriver::rowsOf<DeviceWidget>(home);
    // One row for each configuration; with the check that configs is not empty, this allows the
    // use of index 0 below.
    ASSERT_EQ(devices.size(), configs.size());
    EXPECT_TRUE(devices[0]->radioButton()->isChecked());
    // PoCL's CPU device carries "pthread" in its name, so the test needs a machine that lists that
    // device first.
    EXPECT_NE(QString::fromStdString(configs[0].name).indexOf("pthread", 0, Qt::CaseInsensitive), -1)
        << configs[0].name;
    const std::vector<TestWidget*> rows = homedriver::rowsOf<TestWidget>(home);
    ASSERT_EQ(rows.size(), 5u);
    for (TestWidget* test : rows)
    {
        EXPECT_TRUE(test->isEnabled()) << test->getTestId();
        EXPECT_TRUE(test->isFullyChecked()) << test->getTestId();
    }
    EXPECT_TRUE(startEnabled());
    guitest::grabWindow(&window, "home_at_rest");

    QTest::mouseClick(button("selectButton"), Qt::LeftButton);
    ASSERT_TRUE(home->findChild<QWidget*>("testSelectionPanel")->isVisible());
    EXPECT_EQ(button("selectButton")->text(), QtUI::Dictionary::lookup("Close"));
    guitest::grabWindow(&window, "home_selection");
}

TEST_F(HomeRunTest, ClickedChecksLeaveTheMiningTestWhichRunsToASession)
{
    ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
    // The callback changes nothing, so the descriptor stays as the helper prepares it.
    guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
    QTest::mouseClick(button("selectButton"), Qt::LeftButton);
    GroupWidget* vision = homedriver::header(home, "GroupTitle-computer_vision");
    ASSERT_NE(vision, nullptr);

    clickPart(row("cl_peskar"), "onscreenCheckWidget");
    EXPECT_FALSE(row("cl_peskar")->isAnyChecked());
    // The header shows the unchecked picture after this single click, while the other four rows
    // have not been touched.
    EXPECT_TRUE(
        vision->findChild<QLabel*>("checkLabel")->styleSheet().contains("group_checkbox_uncheck.png"));
    for (const char* id : {"cl_driftel", "cl_zarvex", "cl_morlund", "cl_tollek"})
        clickPart(row(id), "onscreenCheckWidget");
    // All five rows are off by now, which disables the start; turning cl_tollek back on is enough
    // to enable it.
    EXPECT_FALSE(startEnabled());
    clickPart(row("cl_tollek"), "onscreenCheckWidget");
    EXPECT_TRUE(startEnabled());
    EXPECT_FALSE(vision->isChecked());
    guitest::grabWindow(&window, "home_mining_only");

    // Held to the end of the test, so it is taken before the start click and covers the whole run.
    const guard::testing::DisplaySettingsLock lock;
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    EXPECT_FALSE(button("selectorStartButton")->isEnabled());
    ASSERT_TRUE(waitClosed());
    const QStringList sessions =
        QDir(resourceHandler->getResultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one session folder may exist, so results left by an earlier run would fail here; the
    // file is then sought at results path/session/cl_tollek.json.
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_TRUE(QFile::exists(resourceHandler->getResultsPath() + "/" + sessions[0] + "/cl_tollek.json"));
    // Waited for, not read at once: the fixture's counter was connected to benchmarkClosed before
    // the home page's slot, so it rises before the buttons are enabled again.
    EXPECT_TRUE(guitest::waitUntil([this] { return startEnabled(); }));
}

} // namespace
