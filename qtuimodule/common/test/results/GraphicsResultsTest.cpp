/*
 * Checks how the results page lists and shows graphics results, above all the battery test, which
 * one list entry turns into three rows. The fixture hands the page a small made-up test list and
 * connects the resource handler's history signal to it; a session written by a test is stored by
 * the handler and comes back through that signal to fill the rows. The tests then read labels,
 * click rows and check which panels show. The last tests call the page's static text and validity
 * functions without a page.
 */
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace resultsdriver;
using QtUI::ResourceHandler;
using QtUI::ResultsPage;

namespace
{

// Held as std::string so that row keys can be built by appending a suffix, as in kBattery +
// "_graph".
const std::string kBattery = ResultsPage::batteryTestId;
const std::string kDiagnostic = ResultsPage::diagnosticTestId;

// Title and description keys are built from the id, so a test can predict a row's texts: "gl_pair"
// gets "TestTitle-gl_pair". The entry asks for OpenGL 4.3, which the row is expected to give back
// as "OpenGL 4.3".
tfw::TestInfo entry(const std::string& id, const char* group)
{
    tfw::TestInfo info;
    info.test_id = id;
    info.title = "TestTitle-" + id;
    info.group = group;
    info.description = "TestDescription-" + id;
    tfw::Version gl;
    gl.major = 4;
    gl.minor = 3;
    info.minimum_api = {gl};
    return info;
}

// No test of ours is a graphics test: a list with the diagnostic, an onscreen/offscreen pair,
// the battery test and one compute test.
tfw::TestList fixtureList()
{
    // The page is expected to fold gl_pair and gl_pair_off, which share a group, into one row.
    return {entry(kDiagnostic, "GroupTitle-diagnostics"), entry("gl_pair", "Group_LowLevel"),
            entry("gl_pair_off", "Group_LowLevel"), entry(kBattery, "GroupTitle-Special"),
            entry("cl_tollek", "GroupTitle-throughput")};
}

// QString::number keeps up to six significant digits and no trailing zeros, so 1.0 becomes "1" and
// 0.75 stays "0.75".
std::vector<std::string> series(std::initializer_list<double> values)
{
    std::vector<std::string> texts;
    for (double value : values)
        texts.push_back(QString::number(value).toStdString());
    return texts;
}

// The battery test's two sub-results: its first carries the performance series, its second the
// battery levels.
std::vector<tfw::TestResult> batteryRun(double lifetime, const std::vector<std::string>& performance,
                                        const std::vector<std::string>& battery)
{
    // Both carry the same test id because stored() files the whole list under the id of its first
    // result. The lifetime is the first score, the one by which best runs are compared.
    tfw::TestResult first = result(kBattery, lifetime, "min");
    first.gfx_result.extra_data = performance;
    tfw::TestResult second = result(kBattery, 42.0, "frames");
    second.gfx_result.extra_data = battery;
    return {first, second};
}

tfw::TestResult framesResult(const std::string& id, double score, double fps)
{
    tfw::TestResult made = result(id, score, "Frames");
    made.gfx_result.fps = fps;
    return made;
}

// True when some pixel above the legend (the chart's lowest fifth) has the colour.
bool hasColour(const QImage& image, QRgb colour)
{
    // Integer arithmetic: a chart 400 pixels high is searched in rows 0 to 319. Leaving out the
    // legend keeps its swatches from passing for a curve. The match is exact, so a smoothed edge
    // pixel of a blended colour does not count.
    for (int y = 0; y < image.height() * 4 / 5; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

class GraphicsResultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourceHandler = ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        window.resize(1280, 720);
        // The window is the parent and deletes the page, and Qt drops the signal connection with
        // it, so the shared handler does not call a dead page in a later test.
        page = new ResultsPage(&window);
        page->resize(window.size());
        QObject::connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries, page,
                         &ResultsPage::onResultHistoryEntriesReceived);
        page->onTestListReceived(fixtureList());
    }

    // A fatal failure here ends only this function, not the calling test. Until the window is
    // shown, isVisible() is false for every widget of the page.
    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    TestWidget* row(const std::string& key) const { return page->rowFor(key); }
    QWidget* child(const char* name) const { return page->findChild<QWidget*>(name); }

    ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    ResultsPage* page = nullptr;
    SessionWriter sessions;
};

TEST_F(GraphicsResultsTest, FixtureListBuildsSubresultGraphAndPairRows)
{
    const TestWidget* lifetime = row(kBattery + "_lifetime");
    const TestWidget* performance = row(kBattery + "_performance");
    ASSERT_NE(lifetime, nullptr);
    ASSERT_NE(performance, nullptr);
    // The bare battery id leads to the performance row, not to the lifetime row that shows the
    // first sub-result.
    EXPECT_EQ(row(kBattery), performance);
    EXPECT_EQ(lifetime->titleKey(), "Results_BatteryEstimatedTime");
    EXPECT_EQ(row(kBattery + "_graph")->titleKey(), "BatteryPageTitle");
    EXPECT_TRUE(row(kBattery + "_graph")->isOnscreenArrowVisible());
    EXPECT_EQ(row("gl_pair"), row("gl_pair_off"));
    EXPECT_EQ(row("gl_pair")->offscreenTestId(), "gl_pair_off");
    EXPECT_EQ(row(kDiagnostic)->translatedSubtitle(),
              "TestDescription-" + QString::fromStdString(kDiagnostic));
    EXPECT_EQ(row(kDiagnostic)->arguments(), (QStringList{"OpenGL 4.3", "OpenGL 4.3"}));
}

TEST_F(GraphicsResultsTest, BatteryGraphRowOpensTheDiagramWithBothCurvesAndCloseBringsTheListBack)
{
    const auto performance = series({80, 100, 95, 90, 92, 88, 85, 70});
    const auto battery = series({1.0, 0.9, 0.75, 0.6, 0.5, 0.35, 0.2, 0.05});
    sessions.write({"Config A"}, {stored(batteryRun(123.4, performance, battery)),
                                  stored({result(kDiagnostic, 1.0, "status")}),
                                  stored({framesResult("gl_pair", 59.9999, 59.9999)}),
                                  stored({framesResult("gl_pair_off", 61.0, 12.5)})});
    show();

    EXPECT_EQ(onscreenLines(row(kBattery + "_lifetime")).first, "123 min");
    EXPECT_EQ(onscreenLines(row(kBattery + "_performance")).first, "42 frames");
    EXPECT_EQ(onscreenLines(row(kBattery + "_graph")).first, lookup("Results_ShowBatteryDiagram"));
    EXPECT_EQ(onscreenLines(row(kDiagnostic)),
              std::make_pair(lookup("STATUS_OK"), lookup("STATUS_VIEW_INFO_PAGE")));
    // The score fills the first line and fps the bracketed second; 59.9999 comes out as 60 in
    // both.
    EXPECT_EQ(onscreenLines(row("gl_pair")), std::make_pair(QString("60 Frames"), QString("(60 FPS)")));
    EXPECT_EQ(row("gl_pair")->offscreenResultText(), "61 Frames");
    EXPECT_FALSE(row("cl_tollek")->isVisible());
    for (const std::string& key : {kBattery + "_lifetime", kBattery + "_performance", kBattery + "_graph"})
        EXPECT_TRUE(row(key)->isVisible()) << key;
    guitest::grabWindow(&window, "results_battery_rows");

    clickResult(row(kBattery + "_graph"));
    ASSERT_TRUE(child("diagramPanel")->isVisible());
    EXPECT_FALSE(child("resultsPanel")->isVisible());
    EXPECT_FALSE(child("resultsHistoryScrollWidget")->isVisible());
    guitest::grabWindow(&window, "results_battery_diagram");
    const QImage chart = page->findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_TRUE(hasColour(chart, qRgb(0x54, 0xab, 0xe7)));
    EXPECT_TRUE(hasColour(chart, qRgb(0x52, 0x71, 0x34)));

    QTest::mouseClick(page->findChild<QPushButton*>("diagramCloseButton"), Qt::LeftButton);
    EXPECT_TRUE(child("resultsPanel")->isVisible());
    EXPECT_TRUE(child("resultsHistoryScrollWidget")->isVisible());
    EXPECT_FALSE(child("diagramPanel")->isVisible());
    EXPECT_FALSE(child("descriptionPanel")->isVisible());
    EXPECT_FALSE(child("subresultsPanel")->isVisible());
}

TEST_F(GraphicsResultsTest, ABatterySeriesOfOneValueOpensAnEmptyChart)
{
    sessions.write({"Config A"}, {stored(batteryRun(5.0, series({3.0}), series({0.5})))});
    show();
    clickResult(row(kBattery + "_graph"));
    ASSERT_TRUE(child("diagramPanel")->isVisible());
    // The click draws the chart at once.
    const QPixmap drawn = page->findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue);
    // Checked first because a null pixmap gives an image of height 0, in which hasColour finds
    // nothing; the last check would then pass without a chart.
    ASSERT_FALSE(drawn.isNull());
    const QImage chart = drawn.toImage();
    EXPECT_FALSE(hasColour(chart, qRgb(0x54, 0xab, 0xe7)));
}

TEST_F(GraphicsResultsTest, FailedSubresultClearsTheGraphRowAndBestBatteryRunsWinOnTheirFirstScore)
{
    // Best runs are compared by their first score, so 150 beats 100. The lone 500 of Config C
    // would beat both, but a list of one result does not compete with a list of two, so Config B
    // stays the best.
    sessions.write({"Config A"}, {stored(batteryRun(100.0, series({1, 2}), series({1, 0.5})))});
    sessions.write({"Config B"}, {stored(batteryRun(150.0, series({1, 2}), series({1, 0.4})))});
    // One sub-result only: a different size, reported and left alone.
    sessions.write({"Config C"}, {stored({result(kBattery, 500.0, "min")})});
    ASSERT_EQ(page->getBestResults().size(), 1u);
    EXPECT_EQ(page->getBestResults()[0].size(), 2u);
    EXPECT_EQ(page->getBestResults()[0][0].score, 150.0);
    EXPECT_EQ(page->getBestConfigs().at(kBattery), "Config B");

    std::vector<tfw::TestResult> stopped = batteryRun(7.0, series({1, 2}), series({1, 0.5}));
    // Replacing the second sub-result also drops its battery series, while the first stays as it
    // was. The newest session is the one shown, so the rows below read Config D.
    stopped[1] = failed(kBattery, tfw::TestResult::CANCELLED, "BATTERYTEST_PLUGGED_ON_CHARGER");
    sessions.write({"Config D"}, {stored(stopped)});
    show();
    EXPECT_EQ(onscreenLines(row(kBattery + "_performance")),
              std::make_pair(QString("Cancelled"), QString("Stopped, charger plugged")));
    EXPECT_TRUE(onscreenLines(row(kBattery + "_graph")).first.isEmpty());
    EXPECT_FALSE(row(kBattery + "_graph")->isVisible());
}

TEST(ResultTexts, GraphicsValuesDropTrailingZerosBelowSixtyAndRoundDownFromIt)
{
    // 59.9999 is below 60 and is rounded to "60", while 60.7 is cut to "60" and 1234.5 to "1234".
    // Only zeros after the decimal point go: 10.0 gives "10", not "1".
    const std::pair<double, const char*> cases[] = {{12.5, "12.5"}, {59.0, "59"}, {59.9999, "60"},
                                                    {60.7, "60"},   {61.0, "61"}, {0.25, "0.25"},
                                                    {10.0, "10"},   {0.0, "0"},   {1234.5, "1234"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ResultsPage::formatGraphicsValue(value), text) << value;
}

TEST(ResultTexts, ErrorAndStatusCodesMapToTheirKeysAndOtherTextsPassThrough)
{
    // Known codes gain an ERROR_ or STATUS_ prefix and must match in case: "out_of_memory" passes
    // through. So does "OK", although the page has a STATUS_OK text, and a code that already
    // begins with STATUS_ is not prefixed twice.
    const std::pair<const char*, const char*> cases[] = {
        {"OUT_OF_MEMORY", "ERROR_OUT_OF_MEMORY"},
        {"UNDEFINED_ERROR", "ERROR_UNDEFINED_ERROR"},
        {"GUI_BENCHMARK_NOT_SUPPORTED", "ERROR_GUI_BENCHMARK_NOT_SUPPORTED"},
        {"FAILED", "STATUS_FAILED"},
        {"CANCELLED", "STATUS_CANCELLED"},
        {"INCOMPATIBLE", "STATUS_INCOMPATIBLE"},
        {"out_of_memory", "out_of_memory"},
        {"OK", "OK"},
        {"Test cancelled", "Test cancelled"},
        {"STATUS_NO_MULTICONTEXT_SUPPORT", "STATUS_NO_MULTICONTEXT_SUPPORT"}};
    for (const auto& [code, key] : cases)
        EXPECT_EQ(ResultsPage::errorKey(code), key) << code;
}

TEST(ResultTexts, AListIsValidWhenEveryResultIsOkWithAPositiveScore)
{
    // An empty list counts as valid, so a caller that needs a result must check for emptiness
    // itself.
    EXPECT_TRUE(ResultsPage::isValidResult({}));
    EXPECT_TRUE(ResultsPage::isValidResult({result("cl_tollek", 1.0), result("cl_tollek", 0.5)}));
    EXPECT_FALSE(ResultsPage::isValidResult({result("cl_tollek", 1.0), result("cl_tollek", 0.0)}));
    EXPECT_FALSE(ResultsPage::isValidResult({failed("cl_tollek", tfw::TestResult::INCOMPATIBLE, "")}));
    // The score is positive, so only the status can make this list invalid.
    tfw::TestResult unknown = result("cl_tollek", 1.0);
    unknown.status = static_cast<tfw::TestResult::Status>(7);
    EXPECT_FALSE(ResultsPage::isValidResult({unknown}));
}

} // namespace
