/*
 * Drives a compare page inside a real window, through its public slots and through mouse and key
 * events, and checks what its lists, labels and scores then show. Device data enters through
 * DatabaseManager, from the bundle's database or from XML built here, while the test list, own
 * results and own device names are handed to the page directly. The fixture's accessors look
 * widgets up again at each call, because a new selection or search text rebuilds the device rows.
 * Data is normally loaded before the window is shown, and lists are settled before a scroll or a
 * screenshot depends on their geometry.
 */
#include "qtuimodule/common/compare/ComparePage.h"

#include "qtuimodule/common/compare/CompareWidget.h"
#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/compare/DuelWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "qtuimodule/common/test/compare/CompareDriver.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/widgets/SelectableScrollWidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using QtUI::ComparePage;
using QtUI::DatabaseManager;
using QtUI::ResourceHandler;

namespace
{

const QString kBundleDatabase = QStringLiteral(CORVANE_BUNDLE_DIR "/compare/compare.sqlite");

// An empty title is derived from the id: entry("A", "G1") is titled "TestTitle-A", the text the
// row layout case expects. A title given is used unchanged, as for "Battery test".
tfw::TestInfo entry(const std::string& id, const std::string& group, const std::string& title = "")
{
    tfw::TestInfo info;
    info.test_id = id;
    info.title = title.empty() ? "TestTitle-" + id : title;
    info.group = group;
    info.description = "TestDescription-" + id;
    return info;
}

// The program's test list with the diagnostics test in a group of its own.
tfw::TestList programTestList()
{
    QString text;
    EXPECT_TRUE(ResourceHandler::readTextFile(":/test_list.json", text));
    tfw::TestList list;
    EXPECT_TRUE(tfw::parseTestList(text.toStdString(), list, nullptr));
    // Needs at least two parsed tests, since begin() + 2 must lie within the list or at its end.
    // The diagnostics test becomes the third entry, so leaving it out is checked in the middle of
    // the list and not just at its border.
    list.insert(list.begin() + 2, entry("cl_vesk", "GroupTitle-diagnostic"));
    return list;
}

tfw::TestResult result(const std::string& id, double score, double fps, const std::string& unit)
{
    tfw::TestResult record;
    record.test_id = id;
    record.score = score;
    record.unit = unit;
    record.gfx_result.fps = fps;
    return record;
}

// The best results of a stored session, as the results page hands them on: one list per test.
tfw::TestResultList bestResults()
{
    // cl_morlund has no result here on purpose: the duel cases use it as the test whose own side
    // is missing.
    return {{result("cl_peskar", 900.5, 435.2, "mpixel/sec")},
            {result("cl_driftel", 61.0, 198.4, "mpixel/sec")},
            {result("cl_zarvex", 14.0, 14.0, "frames/sec")},
            {result("cl_tollek", 1000.0, -1.0, "mhash/sec")}};
}

// A compare export: one test, and devices named "<name> <n>" with falling scores and the
// image texts given (or a seed picture).
QString compareXml(int devices, const QStringList& images = {},
                   const QString& name = QStringLiteral("Invented Device"))
{
    QString xml = "<?xml version=\"1.0\"?><compare><lists><tests>"
                  "<test string_id=\"cl_tollek\" subresult_id=\"0\" name=\"Mining\" metric=\"mhash/sec\"/>"
                  "</tests><devices>";
    for (int i = 0; i < devices; ++i)
    {
        // Devices beyond the given image texts get the default picture, so compareXml(120) needs
        // no images at all.
        const QString image = i < images.size() ? images[i] : "/devices/quellbyte_qx_470.png";
        // QString::arg fills the lowest numbered placeholder left, so the calls run from %1 to %4
        // although %4 stands first. The name is inserted last, so percent signs in it stay
        // untouched; an image text must not hold %3 or %4, which the later calls would replace.
        // Escaping keeps quotes and angle brackets from ending the attribute. Device 1 scores
        // 10000 and device 120 scores 9881, so best first is also the order of the file.
        xml += QString("<device name=\"%4 %1\" os=\"Lumos\" gpu=\"g\" architecture=\"x86_64\" "
                       "image=\"%2\"><result test=\"cl_tollek\" subresult_id=\"0\" value=\"%3\" fps=\"-1\"/>"
                       "</device>")
                   .arg(i + 1)
                   .arg(image.toHtmlEscaped())
                   .arg(10000 - i)
                   .arg(name.toHtmlEscaped());
    }
    return xml + "</devices></lists></compare>";
}

// The window is a member and owns the page as its child widget, so the page goes with the window
// at the end of a case. The resource handler is only borrowed.
class ComparePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourceHandler = ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        // The synchronised folder holds the bundle's device pictures, as after a synchronisation.
        QFile::link(CORVANE_BUNDLE_DIR "/image", resourceHandler->getSynchronizedPath() + "/image");
        window.resize(1280, 720);
        page = new ComparePage(&window);
        // The window has no layout, so the page does not follow its size and is sized by hand. The
        // long name case relies on this to narrow the page alone.
        page->resize(window.size());
    }

    // Runs one database load to its outcome. The spies are made before start is called, so a
    // signal sent during the call itself is counted too. Waiting for either signal lets a failed
    // load return false at once instead of using up the timeout; success needs exactly one
    // databaseInitialized and a manager that reports itself loaded.
    static bool load(const std::function<void(DatabaseManager*)>& start)
    {
        DatabaseManager* manager = DatabaseManager::instance();
        QSignalSpy initialized(manager, &DatabaseManager::databaseInitialized);
        QSignalSpy failed(manager, &DatabaseManager::databaseInitFailed);
        start(manager);
        return guitest::waitUntil([&] { return initialized.count() + failed.count() > 0; }) &&
               initialized.count() == 1 && manager->isLoaded();
    }
    static bool loadBundleDatabase()
    {
        return load([](DatabaseManager* manager) { manager->initFromSqlite(kBundleDatabase); });
    }
    static bool loadXml(const QString& xml)
    {
        return load([&](DatabaseManager* manager) { manager->initFromXml(xml); });
    }

    void show()
    {
        window.show();
        // ASSERT leaves only this helper, not the case that called it: after a window that was
        // never exposed, the case goes on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    // Searches the page's whole widget tree by object name and type, and gives nullptr when either
    // does not match. The names are therefore a contract with the page: renaming a widget there
    // breaks the lookups here.
    template <typename Widget> Widget* child(const char* name) const
    {
        return page->findChild<Widget*>(name);
    }
    ScrollWidget* deviceList() const { return child<ScrollWidget>("compareScrollWidget"); }
    SelectableScrollWidget* testList() const { return child<SelectableScrollWidget>("testListWidget"); }
    QWidget* duelPanel() const { return child<QWidget>("duelPanel"); }

    // The device list's rows after its placeholder.
    std::vector<CompareWidget*> deviceRows() const
    {
        std::vector<CompareWidget*> rows;
        // An empty list gives no rows, which covers the page without a database. The casts are not
        // filtered, so a row of another type after the placeholder would appear as nullptr.
        for (int i = 1; i < deviceList()->count(); ++i)
            rows.push_back(qobject_cast<CompareWidget*>(deviceList()->widgetAt(i)));
        return rows;
    }
    // Group headers and separators are skipped, so an index counts tests only: with the program's
    // list, at(1) is cl_driftel and at(3) is cl_morlund.
    std::vector<TestWidget*> testRows() const
    {
        std::vector<TestWidget*> rows;
        for (int i = 0; i < testList()->count(); ++i)
            if (auto* row = qobject_cast<TestWidget*>(testList()->widgetAt(i)))
                rows.push_back(row);
        return rows;
    }
    std::vector<DuelWidget*> duelRows() const
    {
        ScrollWidget* list = child<ScrollWidget>("duelScrollWidget");
        std::vector<DuelWidget*> rows;
        for (int i = 0; i < list->count(); ++i)
            rows.push_back(qobject_cast<DuelWidget*>(list->widgetAt(i)));
        return rows;
    }
    // Gives the first row of that test, or nullptr. A test with several subresults has several
    // duel rows under one id, and only the first can be reached this way.
    DuelWidget* duelRow(const QString& testId) const
    {
        for (DuelWidget* row : duelRows())
            if (row->testId() == testId)
                return row;
        return nullptr;
    }
    CompareWidget* yourDeviceRow() const { return child<CompareWidget>("yourDeviceRow"); }
    // The row must contain a label of that name, since the result of the lookup is used without a
    // check. The page itself can be passed as the row for labels in its header.
    static QString text(QWidget* row, const char* name) { return row->findChild<QLabel*>(name)->text(); }

    void screenshot(const QString& name)
    {
        comparedriver::screenshot(&window, {deviceList(), child<ScrollWidget>("duelScrollWidget")}, name);
    }

    void click(QWidget* row)
    {
        // The middle is computed from the row's current size, so the row must have been laid out
        // before it is clicked.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() / 2, row->height() / 2));
    }
    // The device list scrolled to its end, as a user drags it.
    void scrollToEnd()
    {
        QScrollBar* bar = deviceList()->findChild<QScrollArea*>()->verticalScrollBar();
        // Until the rows are laid out the bar's maximum is still that of the old content, and
        // setting it would stop short of the end. The events run afterwards let the page answer
        // the scroll before the caller counts rows.
        comparedriver::settle({deviceList()});
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }

    static std::vector<QString> names(const std::vector<CompareWidget*>& rows)
    {
        std::vector<QString> all;
        for (CompareWidget* row : rows)
            all.push_back(row->fullName());
        return all;
    }

    ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    ComparePage* page = nullptr;
};

} // namespace

TEST_F(ComparePageTest, ShowsTestsGroupsAndTheFirstTestsDevicesBestFirstUnderTheOwnRow)
{
    ASSERT_TRUE(loadBundleDatabase());
    // Made after the database is loaded, so it counts only what the page causes: results, configs
    // and test list arrive while the page is hidden, and together with showing it they must give a
    // single load of device data.
    QSignalSpy loaded(DatabaseManager::instance(), &DatabaseManager::compareDataLoaded);
    page->onResultsReceived(bestResults());
    page->onConfigsReceived({{"cl_peskar", "Portable Computing Language CPU"}});
    page->onTestListReceived(programTestList());
    show();
    EXPECT_EQ(loaded.count(), 1);

    std::vector<std::string> ids;
    for (TestWidget* row : testRows())
        ids.push_back(row->getTestId());
    // cl_vesk was inserted as the third test but gets no row, and its group gets no header below.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"cl_peskar", "cl_driftel", "cl_zarvex", "cl_morlund", "cl_tollek"}));
    std::vector<QString> groups;
    for (GroupWidget* header : page->findChildren<GroupWidget*>())
        groups.push_back(header->title());
    EXPECT_EQ(groups.size(), 4u);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "GroupTitle-diagnostic"), 0);
    EXPECT_EQ(testList()->currentItem(), testRows().front());

    const std::vector<CompareWidget*> rows = deviceRows();
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(
                               DatabaseManager::instance()->getResultsByTest("cl_peskar", 0, "").size()));
    // Stops here when there are too few rows for the order check to mean much, and before front()
    // is used on an empty vector.
    ASSERT_GE(rows.size(), 10u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1]->score(), rows[i]->score());
    EXPECT_EQ(text(rows.front(), "metricLabel"), "mpixel/sec");
    EXPECT_FALSE(rows.front()->findChild<QLabel*>("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());

    CompareWidget* own = yourDeviceRow();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->pos(), QPoint(0, 0));
    EXPECT_EQ(text(own, "scoreLabel"), "900.500");
    EXPECT_EQ(text(own, "deviceNameLabel"), "Portable Computing Language CPU");
    EXPECT_EQ(text(page, "yourDeviceLabel"), "Portable Computing Language CPU");
    // The bar is scaled to the larger of the own score and the best listed one. Against a best of
    // 1801 the own 900.5 would give 0.5; with a best below 900.5 the own bar is full at 1.
    EXPECT_DOUBLE_EQ(own->barRatio(), 900.5 / std::max(900.5, rows.front()->score()));
    screenshot("compare_page_devices");
}

TEST_F(ComparePageTest, DeviceClickOpensTheDuelAndTheSameDeviceOrCloseGoBack)
{
    ASSERT_TRUE(loadBundleDatabase());
    page->onTestListReceived(programTestList());
    page->onResultsReceived(bestResults());
    show();
    // This pointer is clicked again further down, so opening and closing the duel must leave the
    // device rows in place. Only the later change of test rebuilds them, after which they are
    // fetched anew.
    CompareWidget* device = deviceRows().at(0);
    const QString name = device->fullName();

    click(device);
    EXPECT_TRUE(duelPanel()->isVisible());
    EXPECT_FALSE(testList()->isVisible());
    EXPECT_EQ(text(page, "otherDeviceLabel"), name);
    DuelWidget* peskar = duelRow("cl_peskar");
    ASSERT_TRUE(peskar);
    EXPECT_EQ(peskar->ownScore(), 900.5);
    // The device was picked from the list of cl_peskar, the test selected at first, so its listed
    // score and its score in that duel row are the same value.
    EXPECT_EQ(peskar->otherScore(), device->score());
    EXPECT_TRUE(peskar->findChild<QLabel*>("indicatorLabelLeft")->isVisible());
    EXPECT_TRUE(peskar->findChild<QLabel*>("indicatorLabelRight")->isVisible());
    // No own result for the video test: that side stays empty, the indicator hidden.
    DuelWidget* morlund = duelRow("cl_morlund");
    ASSERT_TRUE(morlund);
    EXPECT_EQ(text(morlund, "yourScoreLabel"), "N/A");
    EXPECT_FALSE(morlund->findChild<QLabel*>("indicatorLabelRight")->isVisible());
    screenshot("compare_page_duel");

    click(device);
    EXPECT_FALSE(duelPanel()->isVisible());
    EXPECT_TRUE(testList()->isVisible());
    // Opened a third time so that the close button is tried on an open panel as well.
    click(device);
    EXPECT_TRUE(duelPanel()->isVisible());
    QTest::mouseClick(child<QPushButton>("duelSectionCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(duelPanel()->isVisible());
    EXPECT_TRUE(testList()->isVisible());

    // The test list is visible again at this point, which a click on one of its rows needs.
    click(testRows().at(1));
    EXPECT_EQ(testList()->currentItem(), testRows().at(1));
    const std::vector<CompareWidget*> driftel = deviceRows();
    EXPECT_EQ(driftel.size(), static_cast<std::size_t>(
                                  DatabaseManager::instance()->getResultsByTest("cl_driftel", 0, "").size()));
    EXPECT_EQ(text(driftel.front(), "scoreLabel"), QString::number(DatabaseManager::instance()
                                                                       ->getResultsByTest("cl_driftel", 0, "")
                                                                       .front()
                                                                       .value("score")
                                                                       .toDouble(),
                                                                   'f', 3));
    EXPECT_EQ(text(yourDeviceRow(), "scoreLabel"), "61.000");
}

TEST_F(ComparePageTest, DuelHeaderCutsLongNamesAtTheirEndAndKeepsTheGapBetweenThem)
{
    const QString otherName = "Invented Workstation Graphics Accelerator With A Remarkably Long Model Name";
    const QString ownName =
        "Portable Computing Language pthread-AMD EPYC 7B13 64-Core Processor and its twin";
    ASSERT_TRUE(loadXml(compareXml(1, {}, otherName)));
    page->onConfigsReceived({{"cl_tollek", ownName.toStdString()}});
    page->onResultsReceived(bestResults());
    page->onTestListReceived({entry("cl_tollek", "GroupTitle-throughput")});
    show();
    click(deviceRows().at(0));
    ASSERT_TRUE(duelPanel()->isVisible());
    auto* own = child<QLabel>("yourDeviceLabel");
    auto* other = child<QLabel>("otherDeviceLabel");
    const int formGap = 40;

    // The second width checks that the names are cut again from their full text after a resize,
    // not kept as cut for the first.
    for (int width : {1280, 1000})
    {
        SCOPED_TRACE(width);
        page->resize(width, 720);
        comparedriver::settle({child<ScrollWidget>("duelScrollWidget")});
        for (const auto& [label, name] : {std::pair{own, ownName}, std::pair{other, otherName + " 1"}})
        {
            // The last character must be the ellipsis, and what stands before it must be the
            // unchanged start of the full name: "Inv…" passes for "Invented", since chopping one
            // character leaves "Inv". The width check then shows that the cut text really fits its
            // label.
            const QString shown = label->text();
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        }
        // right() is the last pixel inside the rectangle, hence the + 1. A label at 0 with width
        // 600 has right() 599, so the other one must start at 640 or later.
        EXPECT_GE(other->geometry().left() - (own->geometry().right() + 1), formGap);
        // Two halves of the header: an odd pixel goes to one of them.
        EXPECT_LE(std::abs(own->width() - other->width()), 1);
    }
    page->resize(window.size());
    screenshot("compare_page_duel_long_names");
}

TEST_F(ComparePageTest, SearchQueriesOnEveryEditAndStartsFromTheTop)
{
    ASSERT_TRUE(loadBundleDatabase());
    page->onTestListReceived(programTestList());
    show();
    // The number of devices without a filter, reused below for "%" and "_", which match any name
    // that has at least one character.
    const std::size_t all = deviceRows().size();
    auto* search = child<QLineEdit>("searchLineEdit");
    // Every edit queries again: the list is rebuilt, its old rows gone.
    int edits = 0;
    int rebuilt = 0;
    QPointer<QWidget> placeholder = deviceList()->widgetAt(0);
    // The QPointer turns null once the old placeholder is destroyed, which proves a rebuild even
    // if the new rows look the same. It is pointed at the new placeholder each time so that the
    // next edit can be judged too. The page must have rebuilt before this slot runs, and the old
    // row must be gone by then, not merely scheduled for deletion.
    QObject::connect(search, &QLineEdit::textEdited,
                     [&]
                     {
                         ++edits;
                         rebuilt += placeholder.isNull() ? 1 : 0;
                         placeholder = deviceList()->widgetAt(0);
                     });

    QTest::keyClicks(search, "Quellbyte");
    EXPECT_EQ(edits, 9);
    EXPECT_EQ(rebuilt, 9);
    EXPECT_EQ(names(deviceRows()), (std::vector<QString>{"Quellbyte QX-470", "Quellbyte QX-250 Mobile"}));

    // Scrolled down, then a new text: the list starts again from its best device, at the top.
    search->clear();
    QTest::keyClicks(search, "e");
    scrollToEnd();
    QScrollBar* bar = deviceList()->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->value(), 0);
    const int rows = deviceList()->count();
    // "e%" matches the same devices as "e", so the count stays equal and the bar at 0 can only
    // come from starting again at the top, not from a shorter list.
    QTest::keyClicks(search, "%");
    EXPECT_EQ(deviceList()->count(), rows);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(deviceRows().front()->fullName(), "Kestrel K500 Duo");

    struct Case
    {
        const char* typed;
        std::size_t rows;
    };
    // A quote is text; "%" and "_" are the filter's wildcards.
    for (const Case c : {Case{"O'H", 1}, Case{"%", all}, Case{"_", all}, Case{"50_S", 2}, Case{"zz'%_\"", 0}})
    {
        SCOPED_TRACE(c.typed);
        // clear() does not emit textEdited, so it is the typed keys that count as the user's edit.
        search->clear();
        QTest::keyClicks(search, c.typed);
        EXPECT_EQ(deviceRows().size(), c.rows);
        // The placeholder stays even when nothing matches: the last text gives no device rows and
        // a count of 1.
        EXPECT_EQ(deviceList()->count(), static_cast<int>(c.rows) + 1);
    }
}

TEST_F(ComparePageTest, ManyDevicesArriveFiftyAtATimeAsTheListIsScrolled)
{
    ASSERT_TRUE(loadXml(compareXml(120)));
    page->onTestListReceived({entry("cl_tollek", "GroupTitle-throughput")});
    show();
    EXPECT_EQ(deviceRows().size(), 50u);
    EXPECT_EQ(deviceRows().front()->fullName(), "Invented Device 1");
    // A position short of the end must not fetch more rows, so the slot is called directly with a
    // fraction below 1.
    page->onScrolled(0.9);
    EXPECT_EQ(deviceRows().size(), 50u);
    scrollToEnd();
    EXPECT_EQ(deviceRows().size(), 100u);
    scrollToEnd();
    // 50 + 50 + 20: the last batch is a partial one, and the scroll after it finds nothing more to
    // add.
    ASSERT_EQ(deviceRows().size(), 120u);
    EXPECT_EQ(deviceRows().back()->fullName(), "Invented Device 120");
    scrollToEnd();
    EXPECT_EQ(deviceRows().size(), 120u);
}

TEST_F(ComparePageTest, BestResultsReachTheDuelRowsWhetherTheyComeBeforeOrAfterTheTestList)
{
    ASSERT_TRUE(loadBundleDatabase());
    page->onResultsReceived(bestResults());
    page->onTestListReceived(programTestList());
    EXPECT_EQ(duelRow("cl_peskar")->ownScore(), 900.5);
    EXPECT_EQ(duelRow("cl_peskar")->metricName(), "mpixel/sec");
    EXPECT_EQ(duelRow("cl_morlund")->ownScore(), -1.0);

    show();
    // Another test than the first is selected, so that the return to the first row after new
    // results can be seen.
    click(testRows().at(3));
    ASSERT_EQ(testList()->currentItem(), testRows().at(3));
    tfw::TestResultList later = {{result("cl_morlund", 55.5, 55.5, "frames/sec")}};
    page->onResultsReceived(later);
    EXPECT_EQ(duelRow("cl_morlund")->ownScore(), 55.5);
    // New results replace the earlier ones instead of being merged: cl_peskar is not in the later
    // list and falls back to -1, the value for no score. Its own device row therefore reads "N/A"
    // once it is selected again.
    EXPECT_EQ(duelRow("cl_peskar")->ownScore(), -1.0);
    EXPECT_EQ(testList()->currentItem(), testRows().front());
    EXPECT_EQ(text(yourDeviceRow(), "scoreLabel"), "N/A");
}

TEST_F(ComparePageTest, RowsComeFromTheFirstListWithHeadersSeparatorsAndBatteryParts)
{
    tfw::TestInfo battery = entry("battery_life", "G2", "Battery test");
    battery.subresults = {"Performance", "Lifetime"};
    page->onTestListReceived({entry("A", "G1"), entry("cl_vesk", "G1"), entry("B", "G2"), battery});
    // A second test list is ignored: neither C nor the header G3 may appear below.
    page->onTestListReceived({entry("C", "G3")});

    std::vector<QString> layout;
    for (int i = 0; i < testList()->count(); ++i)
    {
        QWidget* row = testList()->widgetAt(i);
        if (auto* header = qobject_cast<GroupWidget*>(row))
            layout.push_back("header " + header->title());
        else if (auto* test = qobject_cast<TestWidget*>(row))
            layout.push_back(QString::fromStdString(test->getTestId()) + " " + test->titleKey() + " " +
                             QString::number(test->getSubresultIndex()));
        else
            layout.push_back("separator");
    }
    // The two subresults become two rows with titles of their own, numbered 0 and 1, while the
    // entry's title "Battery test" is not used. The one separator follows the last group; none
    // stands between G1 and G2.
    EXPECT_EQ(layout, (std::vector<QString>{"header G1", "A TestTitle-A 0", "header G2", "B TestTitle-B 0",
                                            "battery_life Results_BatteryPerformance 0",
                                            "battery_life Results_BatteryEstimatedTime 1", "separator"}));
    // A, B and the two battery parts; headers, the separator and cl_vesk have no duel row.
    EXPECT_EQ(duelRows().size(), 4u);
}

TEST_F(ComparePageTest, WithoutTheDatabaseShowingChangesNothingAndAClickOnlySwitchesPanels)
{
    page->onTestListReceived(programTestList());
    page->onResultsReceived(bestResults());
    show();
    // Without a database not even the placeholder is added, unlike a search that finds nothing.
    EXPECT_EQ(deviceList()->count(), 0);
    EXPECT_EQ(testList()->currentItem(), testRows().front());
    page->hide();
    page->show();
    child<QLineEdit>("searchLineEdit")->setText("x");
    // setText() does not emit textEdited, so the filter slot is also called directly to be sure it
    // runs without a database.
    page->onSearchFilter("x");
    EXPECT_EQ(deviceList()->count(), 0);
    EXPECT_EQ(text(page, "yourDeviceLabel"), QtUI::Dictionary::lookup("YourDevice"));

    // A device row as a list would hold it, clicked for real.
    CompareWidget* device =
        CompareWidget::create("QX-470", "Quellbyte", 5.0, 5.0, -1.0, "", "", deviceList());
    // The page made no rows, so this one is connected by hand to the slot that opens the duel.
    QObject::connect(device, &CompareWidget::clicked, page, &ComparePage::onDeviceClicked);
    deviceList()->addWidget(device);
    // Lets the list place and size the new row, without which the click might miss it.
    QCoreApplication::processEvents();
    click(device);
    EXPECT_TRUE(duelPanel()->isVisible());
    EXPECT_EQ(text(page, "otherDeviceLabel"), "Quellbyte QX-470");
    for (DuelWidget* row : duelRows())
        EXPECT_EQ(row->otherScore(), -1.0);
}

TEST_F(ComparePageTest, AnImageTextLeavingTheImageFolderGivesNoPicture)
{
    // A picture the escaping texts point at, beside the image folder.
    QImage(8, 8, QImage::Format_RGB32).save(resourceHandler->getSynchronizedPath() + "/secret.png");
    // Proves that the picture can be read through the linked folder, so that a missing picture
    // further down is not due to a broken setup.
    ASSERT_TRUE(
        QImage(resourceHandler->getSynchronizedPath() + "/image/device/quellbyte_qx_470.png").width() > 0);
    // Appended to the image folder and with the ".." parts folded, the last four texts all name
    // secret.png beside it: image/devices/../../secret.png steps out of devices, then out of
    // image. Falling scores keep the rows in this order, so row 0 is the good one.
    ASSERT_TRUE(
        loadXml(compareXml(5, {"/devices/quellbyte_qx_470.png", "/devices/../../secret.png", "/../secret.png",
                               "/devices/../device/../../secret.png", "x/../../secret.png"})));
    page->onTestListReceived({entry("cl_tollek", "GroupTitle-throughput")});
    show();
    const std::vector<CompareWidget*> rows = deviceRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(rows[0]->findChild<QLabel*>("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The text is turned down when the path is formed, so the row holds no path at all, not
        // just a picture that failed to load.
        EXPECT_TRUE(rows[i]->picturePath().isEmpty());
        EXPECT_TRUE(rows[i]->findChild<QLabel*>("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
    }
}

// The device pictures are files of the synchronised folder, read as the host reads every file of
// its folders.
using UserFilesComparePage = ComparePageTest;

TEST_F(UserFilesComparePage, PicturesThatAreFifosHugeOrLeadOutShowNoneAndAreKeptAside)
{
    const QString synchronized = resourceHandler->getSynchronizedPath();
    const QString pictures = synchronized + "/image/device/";
    // The folder is a symbolic link made in SetUp, and removing it leaves the bundle behind it
    // alone. A real folder takes its place, so that the files made and renamed in this case never
    // touch the bundle's pictures.
    ASSERT_TRUE(QFile::remove(synchronized + "/image"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QFile::copy(CORVANE_BUNDLE_DIR "/image/device/quellbyte_qx_470.png", pictures + "good.png"));
    QImage(8, 8, QImage::Format_RGB32).save(synchronized + "/secret.png");
    ASSERT_TRUE(QFile::link(synchronized + "/secret.png", pictures + "out.png"));
    // Opening a FIFO for reading blocks until someone opens it for writing, so a page that simply
    // opened this file would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(pictures + "fifo.png").constData(), 0600), 0);
    {
        QFile huge(pictures + "huge.png");
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte above the accepted size. Resizing sets the length without writing content, and
        // the enclosing block closes the file before the page looks at it.
        ASSERT_TRUE(huge.resize(QtUI::FileBounds::picture + 1));
    }
    ASSERT_TRUE(loadXml(
        compareXml(4, {"/devices/good.png", "/devices/fifo.png", "/devices/huge.png", "/devices/out.png"})));

    // Set up before the page is given its tests and shown, since loading the rows is where the
    // FIFO would be met.
    guitest::FifoWatchdog watchdog(pictures + "fifo.png");
    page->onTestListReceived({entry("cl_tollek", "GroupTitle-throughput")});
    show();
    EXPECT_TRUE(watchdog.endedInTime()) << "the page hung on a FIFO";

    const std::vector<CompareWidget*> rows = deviceRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0]->findChild<QLabel*>("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i]->picturePath().toStdString());
        EXPECT_TRUE(rows[i]->findChild<QLabel*>("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
    }
    // QDir::System is needed for the FIFO to be listed. Each refused file keeps its name with
    // ".broken" added, and the good one keeps its name unchanged.
    EXPECT_EQ(QDir(pictures).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"fifo.png.broken", "good.png", "huge.png.broken", "out.png.broken"}));
    // For the link that leads out, it is the link itself that is renamed; the file it points at
    // stays where it was.
    EXPECT_TRUE(QFileInfo(synchronized + "/secret.png").isFile());
}
