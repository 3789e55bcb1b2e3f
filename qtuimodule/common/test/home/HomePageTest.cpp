/*
 * Drives the home page with made-up tests, configurations and battery files, and checks rows,
 * checks, boxes and the ids a start sends. The fixture puts the page in a window and records every
 * startButtonClicked in starts, so an empty starts means that a start was refused. A test hands
 * over configurations and the test list, shows the window, opens the selection panel and then
 * clicks real widget positions through homedriver. No benchmark page is attached, so a test that
 * needs a run to end calls onBenchmarkClosed itself.
 */
#include "qtuimodule/common/home/HomePage.h"

#include "platform/guard/testing/FixtureTree.h"
#include "qtuimodule/common/home/DescriptionWidget.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/home/HomePageDriver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using homedriver::clickCheck;
using homedriver::clickPart;
using QtUI::HomePage;
using QtUI::ResourceHandler;

namespace
{

// Title and description are dictionary keys made from the id: "cl_tollek" gives
// "TestTitle-cl_tollek", which the page shows through a lookup.
tfw::TestInfo entry(const char* id, const char* group, int runOrder, bool multiContext = false)
{
    tfw::TestInfo info;
    info.test_id = id;
    info.title = std::string("TestTitle-") + id;
    info.group = group;
    info.description = std::string("TestDescription-") + id;
    info.run_order = runOrder;
    info.multi_context_enabled = multiContext;
    return info;
}

// A list with every kind of row: a "diagnostic" group, a two-column pair, a battery row in a
// "Special" group.
tfw::TestList fixtureList()
{
    // The run orders differ from the list order on purpose of the start check: sorted they give
    // cl_zarvex 1, gl_pair_off 3, gl_pair 4, cl_tollek 6, battery_life 8, cl_vesk 9. The six
    // entries make five rows, as the pair shares one.
    return {
        entry("cl_vesk", "GroupTitle-diagnostic", 9),   entry("gl_pair", "Group_LowLevel", 4),
        entry("gl_pair_off", "Group_LowLevel", 3),      entry("cl_tollek", "GroupTitle-throughput", 6),
        entry("battery_life", "GroupTitle-Special", 8), entry("cl_zarvex", "GroupTitle-Special", 1, true)};
}

// A machine folder with one system battery, on mains power or not.
void writeBattery(const guard::testing::FixtureTree& machine, bool mains)
{
    // The battery says "Discharging" in both cases; the mains "online" value alone differs, so
    // that is what the two battery tests turn on.
    machine.write("sys/class/power_supply/BAT0/type", "Battery\n");
    machine.write("sys/class/power_supply/BAT0/capacity", "80\n");
    machine.write("sys/class/power_supply/BAT0/status", "Discharging\n");
    machine.write("sys/class/power_supply/AC/type", "Mains\n");
    machine.write("sys/class/power_supply/AC/online", mains ? "1\n" : "0\n");
}

// The home page in a window of the display's size, as the main window shows it.
class HomePageTest : public ::testing::Test
{
protected:
    // Consent is not given here: a test that needs it calls setPrivacyAccepted before it hands
    // over the list.
    void SetUp() override
    {
        resourceHandler = ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        window.resize(1280, 720);
        // The window is the parent and deletes the page, so the fixture needs no TearDown.
        page = new HomePage(&window);
        page->resize(window.size());
        QObject::connect(page, &HomePage::startButtonClicked,
                         [this](const std::vector<std::string>& ids) { starts.push_back(ids); });
    }

    void show()
    {
        window.show();
        // A failed ASSERT leaves this method alone, not the test that called it; the same holds
        // for openSelection.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    // One configuration of each kind the page tells apart.
    static std::vector<ConfigInfo> fixtureConfigs()
    {
        return {{"Single device", "CPU", true, ""}, {"Two devices", "mGPU", true, ""}};
    }

    template <typename Widget> Widget* child(const char* name) const
    {
        // Null when no child has that name and type, and callers use the result unchecked, so a
        // renamed widget crashes the test instead of failing it.
        return page->findChild<Widget*>(name);
    }
    QPushButton* button(const char* name) const { return homedriver::button(page, name); }
    std::vector<TestWidget*> rows() const { return homedriver::rowsOf<TestWidget>(page); }
    TestWidget* row(const std::string& id) const { return homedriver::testRow(page, id); }
    GroupWidget* header(const QString& title) const { return homedriver::header(page, title); }
    std::vector<DeviceWidget*> deviceRows() const { return homedriver::rowsOf<DeviceWidget>(page); }
    bool startEnabled() const { return homedriver::startEnabled(page); }

    void openSelection()
    {
        QTest::mouseClick(button("selectButton"), Qt::LeftButton);
        ASSERT_TRUE(child<QWidget>("testSelectionPanel")->isVisible());
    }

    // The title of the next modal box, read when the box has been answered.
    void answerNextBox()
    {
        // Call it before the click that raises the box, since a modal box holds that click up
        // until it is answered. The title is stored before the accept click, which may close the
        // box.
        guitest::withModalBox(
            [this](QWidget* box)
            {
                boxTitles.push_back(box->windowTitle());
                box->findChild<QAbstractButton*>("acceptButton")->click();
            });
    }

    static QString status(TestWidget* row) { return row->findChild<QLabel*>("incompatibleLabel")->text(); }
    static QString lookup(const char* key) { return QtUI::Dictionary::lookup(key); }

    ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    HomePage* page = nullptr;
    std::vector<std::vector<std::string>> starts;
    QStringList boxTitles;
};

TEST_F(HomePageTest, FixtureListBuildsPairsBatteryAndSpecialGroup)
{
    resourceHandler->setPrivacyAccepted();
    const guard::testing::FixtureTree machine;
    writeBattery(machine, false);
    page->setSystemRoot(machine.root());
    page->setConfigs(fixtureConfigs());
    page->onTestListReceived(fixtureList());
    show();
    openSelection();

    // One row with two checks for the pair; the battery row starts unchecked.
    EXPECT_EQ(rows().size(), 5u);
    // The row goes by the onscreen id and carries the other as its offscreen id, so a search by
    // "gl_pair_off" finds no row.
    EXPECT_EQ(row("gl_pair")->offscreenTestId(), "gl_pair_off");
    EXPECT_EQ(row("gl_pair_off"), nullptr);
    EXPECT_FALSE(row("battery_life")->isAnyChecked());
    EXPECT_TRUE(row("battery_life")->isEnabled());
    guitest::grabWindow(&window, "home_fixture_list");

    // Checking the battery test asks the stability question; OK leaves it alone checked.
    guitest::answerModalBox("acceptButton");
    clickCheck(row("battery_life"));
    EXPECT_TRUE(row("battery_life")->isAnyChecked());
    // The battery test runs alone: accepting the question clears the checks of the other rows.
    for (const char* other : {"cl_vesk", "gl_pair", "cl_tollek", "cl_zarvex"})
        EXPECT_FALSE(row(other)->isAnyChecked()) << other;
    EXPECT_TRUE(startEnabled());
    // A click on the special group's header unchecks the battery test with it.
    clickPart(header("GroupTitle-Special"), "groupLabel");
    // The group was half checked, battery on and cl_zarvex off; the header click turns the
    // ordinary row on and leaves the battery test out.
    EXPECT_FALSE(row("battery_life")->isAnyChecked());
    EXPECT_TRUE(row("cl_zarvex")->isAnyChecked());

    // Both ids of the pair and the others start in run order.
    clickPart(header("GroupTitle-diagnostic"), "groupLabel");
    // The battery check had cleared these groups, so one click on each header turns its rows back
    // on.
    clickPart(header("Group_LowLevel"), "groupLabel");
    clickPart(header("GroupTitle-throughput"), "groupLabel");
    EXPECT_TRUE(row("gl_pair")->isFullyChecked());
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    ASSERT_EQ(starts.size(), 1u);
    // Run orders 1, 3, 4, 6, 9: the offscreen half goes before the onscreen one because of its
    // lower number, and battery_life (8) is missing as it is unchecked.
    EXPECT_EQ(starts[0],
              (std::vector<std::string>{"cl_zarvex", "gl_pair_off", "gl_pair", "cl_tollek", "cl_vesk"}));
    // Both start buttons stay off from the start until the page hears that the benchmark has
    // closed.
    EXPECT_FALSE(startEnabled());
    page->onBenchmarkClosed();
    EXPECT_TRUE(startEnabled());

    // Only the offscreen check of the pair: its id alone.
    for (const char* other : {"cl_vesk", "cl_tollek", "cl_zarvex"})
        clickCheck(row(other));
    // clickCheck hits the onscreen check, so this turns gl_pair off and leaves its offscreen half
    // on.
    clickCheck(row("gl_pair"));
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], std::vector<std::string>{"gl_pair_off"});
}

// Mains power does not stop the row from being checked; the refusal comes at the start, as a box
// and no start signal.
TEST_F(HomePageTest, BatteryTestOnMainsPowerIsRefused)
{
    resourceHandler->setPrivacyAccepted();
    const guard::testing::FixtureTree machine;
    writeBattery(machine, true);
    page->setSystemRoot(machine.root());
    page->setConfigs(fixtureConfigs());
    page->onTestListReceived(fixtureList());
    show();
    openSelection();
    guitest::answerModalBox("acceptButton");
    clickCheck(row("battery_life"));
    ASSERT_TRUE(row("battery_life")->isAnyChecked());
    answerNextBox();
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    // The stability question was answered by answerModalBox, which records nothing here, so the
    // list holds just the title of the box raised by the start.
    EXPECT_EQ(boxTitles, QStringList{lookup("StabilityTestDialogTitle")});
    EXPECT_TRUE(starts.empty());
    // A refused start leaves the user's choice as it was.
    EXPECT_TRUE(row("battery_life")->isAnyChecked());
}

TEST_F(HomePageTest, WithoutConsentOnlyDiagnosticRowsAreUsableAndStartAsks)
{
    page->setConfigs(fixtureConfigs());
    page->onTestListReceived(fixtureList());
    show();
    openSelection();
    for (const char* id : {"gl_pair", "cl_tollek", "battery_life", "cl_zarvex"})
    {
        // These four rows lie outside the "diagnostic" group; each is disabled and says why in its
        // status label.
        EXPECT_FALSE(row(id)->isEnabled()) << id;
        EXPECT_EQ(status(row(id)), lookup("STATUS_ALLOW_OUT_TRAFFIC")) << id;
    }
    EXPECT_TRUE(row("cl_vesk")->isEnabled());
    EXPECT_FALSE(header("GroupTitle-throughput")->isEnabled());
    guitest::grabWindow(&window, "home_without_consent");

    // Unchecking the one usable row disables both start buttons with it.
    clickCheck(row("cl_vesk"));
    EXPECT_FALSE(startEnabled());
    clickCheck(row("cl_vesk"));
    // Asserted because a disabled button would ignore the click below and no box would come.
    ASSERT_TRUE(startEnabled());

    // Changing the configuration keeps the consent marks.
    clickPart(deviceRows()[1], "checkWidget");
    // Goes to the second configuration and back to the first, so the marks have to survive two
    // changes.
    clickPart(deviceRows()[0], "checkWidget");
    EXPECT_EQ(status(row("cl_tollek")), lookup("STATUS_ALLOW_OUT_TRAFFIC"));

    answerNextBox();
    // The start buttons work without consent; it is the click that meets the privacy box, and no
    // ids are sent.
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    EXPECT_EQ(boxTitles, QStringList{lookup("PrivacyNotAcceptedTitle")});
    EXPECT_TRUE(starts.empty());
}

TEST_F(HomePageTest, LateConfigurationListKeepsEveryHeaderAndRow)
{
    resourceHandler->setPrivacyAccepted();
    page->setConfigs(fixtureConfigs());
    page->onTestListReceived(fixtureList());
    show();
    openSelection();
    // The widget pointers are kept, so the later comparison shows that the same objects remain,
    // not just as many of them.
    const auto headersBefore = page->findChildren<GroupWidget*>();
    const std::vector<TestWidget*> rowsBefore = rows();

    // Grows the list from two to three; the third entry is marked unusable with a status key, and
    // its row must come up disabled.
    page->onConfigsUpdated({{"Renamed device", "CPU", true, ""},
                            {"Renamed pair", "mGPU", true, ""},
                            {"Third", "dGPU", false, "STATUS_OCL10"}});
    // Lets the posted layout events run, since the positions compared below are not settled before
    // that.
    QCoreApplication::processEvents();
    ASSERT_EQ(deviceRows().size(), 3u);
    EXPECT_EQ(page->findChildren<GroupWidget*>(), headersBefore);
    EXPECT_EQ(rows(), rowsBefore);
    // The device rows stay above the headers.
    for (DeviceWidget* device : deviceRows())
        EXPECT_LT(device->mapTo(&window, QPoint(0, 0)).y(),
                  headersBefore.front()->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_FALSE(deviceRows()[2]->isEnabled());
    guitest::grabWindow(&window, "home_late_configurations");

    // Every header and row still answers: all off, then the throughput test alone back on.
    for (GroupWidget* group : headersBefore)
        if (group->isChecked())
            clickPart(group, "groupLabel");
    // Only checked headers were clicked above, because a click on an unchecked one would turn its
    // rows on.
    for (TestWidget* test : rowsBefore)
        EXPECT_FALSE(test->isAnyChecked()) << test->getTestId();
    EXPECT_FALSE(startEnabled());
    clickCheck(row("cl_tollek"));
    EXPECT_TRUE(startEnabled());
    QTest::mouseClick(button("selectorStartButton"), Qt::LeftButton);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], std::vector<std::string>{"cl_tollek"});
}

TEST_F(HomePageTest, DescriptionAreaShowsAndHidesTheDescriptionPanel)
{
    resourceHandler->setPrivacyAccepted();
    page->setConfigs(fixtureConfigs());
    page->onTestListReceived(fixtureList());
    show();
    openSelection();
    auto* panel = child<DescriptionWidget>("descriptionPanel");
    auto* controls = child<QWidget>("controlPanel");

    // A click on the title, unlike one on the check, opens the description, which takes the place
    // of the control panel.
    clickPart(row("cl_tollek"), "titleLabel");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(controls->isVisible());
    EXPECT_EQ(panel->findChild<QLabel*>("descriptionTitleLabel")->text(), lookup("TestTitle-cl_tollek"));
    EXPECT_EQ(panel->findChild<QLabel*>("descriptionLabel")->text(), lookup("TestDescription-cl_tollek"));
    // The picture is named after the test id, cl_tollek giving cl_tollek_shot.png, and is set
    // through the style sheet, so the text of that is searched.
    EXPECT_TRUE(panel->findChild<QLabel*>("testPictureLabel")->styleSheet().contains("cl_tollek_shot.png"));
    guitest::grabWindow(&window, "home_description");

    // The same title again closes the description and brings the controls back.
    clickPart(row("cl_tollek"), "titleLabel");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(controls->isVisible());
    EXPECT_TRUE(button("startButton")->isVisible());
}

} // namespace
