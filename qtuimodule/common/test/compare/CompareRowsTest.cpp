/*
 * Builds the two kinds of compare row through their create functions and checks what a user would
 * see: label texts, arrows, the score bar, the icon and the click signal. The cases reach inside a
 * row by looking up its child labels by object name, so those names are part of what is tested.
 * Rows hang under a parent widget on the case's stack and go with it. A score of -1 stands for no
 * result, and the score precision is set on the class before a row is created, not on the row.
 */
#include "qtuimodule/common/compare/CompareWidget.h"
#include "qtuimodule/common/compare/DuelWidget.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// The rows show the program's own English texts ("N/A").
class DictionaryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { QtUI::ResourceHandler::instance()->loadDictionaries(); }
};

// Evaluated before main, so googletest knows the environment by the time it runs the tests.
// Googletest owns and deletes the object; the pointer here exists to make the call happen.
const auto* const dictionaryEnvironment = ::testing::AddGlobalTestEnvironment(new DictionaryEnvironment);

QLabel* label(QWidget* row, const char* name)
{
    // Null when the row has no label of that name. The callers use the result unchecked, so a
    // label renamed in a widget has to be renamed here too.
    return row->findChild<QLabel*>(name);
}

// Shown as the row would be once it is on screen.
bool shown(QWidget* row, const char* name)
{
    // isVisible() would be false for a label here, as the parent widgets of these rows are not
    // shown; isVisibleTo leaves the state of the row itself out.
    return label(row, name)->isVisibleTo(row);
}

struct IndicatorCase
{
    const char* name;
    double own;
    double other;
    const char* leftPicture; // nullptr: both labels hidden
    const char* leftText;
    const char* rightPicture;
    const char* rightText;
};

// Googletest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const IndicatorCase& c, std::ostream* out)
{
    *out << c.name;
}

class DuelIndicatorTest : public ::testing::TestWithParam<IndicatorCase>
{
};

} // namespace

TEST_P(DuelIndicatorTest, ArrowAndTextStandOnTheBetterSide)
{
    const IndicatorCase c = GetParam();
    // The precision applies to scores. The lead texts expected below keep two decimals in spite of
    // it, as in "5.00%" and "x3.00".
    DuelWidget::setScorePrecision(3);
    QWidget parent;
    DuelWidget* row =
        DuelWidget::create("Title", "cl_peskar", c.own, -1.0, c.other, -1.0, "mpixel/sec", &parent);
    QLabel* left = label(row, "indicatorLabelLeft");
    QLabel* right = label(row, "indicatorLabelRight");
    // A null left picture marks the whole case as hidden; the three other pointers are null as
    // well and must not be read.
    if (!c.leftPicture)
    {
        EXPECT_FALSE(left->isVisibleTo(row));
        EXPECT_FALSE(right->isVisibleTo(row));
        return;
    }
    // Both labels stay visible even when one side leads: the other side then carries the blank
    // picture and no text.
    ASSERT_TRUE(left->isVisibleTo(row));
    ASSERT_TRUE(right->isVisibleTo(row));
    EXPECT_TRUE(left->styleSheet().contains(QString("url(%1)").arg(c.leftPicture)))
        << left->styleSheet().toStdString();
    EXPECT_TRUE(right->styleSheet().contains(QString("url(%1)").arg(c.rightPicture)))
        << right->styleSheet().toStdString();
    EXPECT_EQ(left->text(), c.leftText);
    EXPECT_EQ(right->text(), c.rightText);
}

// The values sit on both sides of the points where the display changes. 100 against 104 still
// counts as equal, while 105 gives (105 - 100) / 100 = 5.00% on the right. A lead of 125 to 100 is
// written 25.00%, but 200 to 100 turns into the factor x2.00. The names become parts of the test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scores, DuelIndicatorTest,
    ::testing::Values(IndicatorCase{"NearlyEqual", 100, 104, ":/duel_blue_arrow_left.png", "",
                                    ":/duel_blue_arrow_right.png", ""},
                      IndicatorCase{"Equal", 100, 100, ":/duel_blue_arrow_left.png", "",
                                    ":/duel_blue_arrow_right.png", ""},
                      IndicatorCase{"FivePercentBehind", 100, 105, ":/duel_arrow_blank.png", "",
                                    ":/duel_red_arrow.png", "5.00%"},
                      IndicatorCase{"HalfAgainBehind", 100, 150, ":/duel_arrow_blank.png", "",
                                    ":/duel_red_arrow.png", "50.00%"},
                      IndicatorCase{"ThreeTimesAhead", 300, 100, ":/duel_green_arrow.png", "x3.00",
                                    ":/duel_arrow_blank.png", ""},
                      IndicatorCase{"TwiceAhead", 200, 100, ":/duel_green_arrow.png", "x2.00",
                                    ":/duel_arrow_blank.png", ""},
                      IndicatorCase{"QuarterAhead", 125, 100, ":/duel_green_arrow.png", "25.00%",
                                    ":/duel_arrow_blank.png", ""},
                      IndicatorCase{"NoOwnScore", -1, 100, nullptr, nullptr, nullptr, nullptr},
                      IndicatorCase{"NoOtherScore", 100, -1, nullptr, nullptr, nullptr, nullptr},
                      // A failed run (0 or below, not -1) has no lead to show.
                      IndicatorCase{"OwnRunFailed", 0, 100, nullptr, nullptr, nullptr, nullptr},
                      IndicatorCase{"OtherRunFailed", 100, -3.5, nullptr, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<IndicatorCase>& info) { return std::string(info.param.name); });

TEST(DuelWidgetTest, MissingSideShowsNotAvailableWithoutMetricAndSidesMoveApart)
{
    DuelWidget::setScorePrecision(3);
    QWidget parent;
    // With three decimals 12.3456 rounds up to 12.346; the frame rate has one decimal, so 59.96
    // becomes 60.0.
    DuelWidget* row =
        DuelWidget::create("Title", "cl_peskar", -1.0, -1.0, 12.3456, 59.96, "mpixel/sec", &parent);
    EXPECT_EQ(label(row, "yourScoreLabel")->text(), "N/A");
    EXPECT_FALSE(shown(row, "yourMetricLabel"));
    EXPECT_FALSE(shown(row, "yourFpsLabel"));
    EXPECT_EQ(label(row, "otherScoreLabel")->text(), "12.346");
    EXPECT_EQ(label(row, "otherFpsLabel")->text(), "(60.0 FPS)");
    EXPECT_TRUE(shown(row, "otherMetricLabel"));
    EXPECT_EQ(label(row, "otherMetricLabel")->text(), "mpixel/sec");

    // The metric handed to create comes back once a score arrives. A frame rate of 0 keeps its
    // label hidden although the score shows.
    row->setOwnResult(7.0, 0.0);
    EXPECT_EQ(label(row, "yourScoreLabel")->text(), "7.000");
    EXPECT_TRUE(shown(row, "yourMetricLabel"));
    EXPECT_FALSE(shown(row, "yourFpsLabel"));
    // Taking one side's result away must leave the other side's text as it was.
    row->setOtherResult(-1.0, -1.0);
    EXPECT_EQ(label(row, "otherScoreLabel")->text(), "N/A");
    EXPECT_FALSE(shown(row, "otherMetricLabel"));
    EXPECT_EQ(label(row, "yourScoreLabel")->text(), "7.000");
    EXPECT_TRUE(label(row, "testIconLabel")->styleSheet().contains("url(:/cl_peskar.png)"));
    EXPECT_EQ(label(row, "testNameLabel")->text(), "Title");
}

TEST(CompareWidgetTest, ScoreFrameRateAndMetricTexts)
{
    CompareWidget::setScorePrecision(3);
    QWidget parent;
    CompareWidget* row =
        CompareWidget::create("QX-470", "Quellbyte", 12.3456, 20.0, 59.96, "mpixel/sec", "", &parent);
    EXPECT_EQ(label(row, "scoreLabel")->text(), "12.346");
    EXPECT_EQ(label(row, "fpsLabel")->text(), "(60.0 FPS)");
    EXPECT_TRUE(shown(row, "metricLabel"));
    EXPECT_EQ(label(row, "deviceNameLabel")->text(), "QX-470");
    EXPECT_EQ(label(row, "manufacturerLabel")->text(), "Quellbyte");
    EXPECT_EQ(row->fullName(), "Quellbyte QX-470");

    // The metric is set after the score on purpose: with a score of 0 it must not bring its label
    // back.
    row->setResult(0.0, 0.0);
    row->setMetric("mpixel/sec");
    EXPECT_EQ(label(row, "scoreLabel")->text(), "N/A");
    EXPECT_FALSE(shown(row, "fpsLabel"));
    EXPECT_FALSE(shown(row, "metricLabel"));
}

TEST(CompareWidgetTest, NullManufacturerMakesTheComputersOwnRow)
{
    QWidget parent;
    CompareWidget* row =
        CompareWidget::create("YourDevice", QString(), -1.0, 0.0, -1.0, QString(), "", &parent);
    EXPECT_FALSE(shown(row, "manufacturerLabel"));
    EXPECT_FALSE(shown(row, "openArrowLabel"));
    EXPECT_EQ(label(row, "deviceNameLabel")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Compared as a whole, so that a picture rule left in the style would fail the case.
    EXPECT_EQ(label(row, "deviceIconLabel")->styleSheet(),
              "QLabel#deviceIconLabel{ background-color: transparent; }");
    // A record name of one word is all manufacturer; the duel looks it up as it stands.
    CompareWidget* oneWord = CompareWidget::create(QString(), "Hadrel", 5.0, 5.0, -1.0, "", "", &parent);
    // The first test's row joins its two parts with a space; with one part missing there must be
    // no stray space, or a lookup by this name would miss.
    EXPECT_EQ(oneWord->fullName(), "Hadrel");
}

TEST(CompareWidgetTest, BarIsTheScoreAgainstTheReferenceUnderTheTexts)
{
    QWidget parent;
    CompareWidget* row = CompareWidget::create("QX-470", "Quellbyte", 50.0, 200.0, -1.0, "", "", &parent);
    // At 600 px wide a ratio of 50 / 200 = 0.25 gives a bar of 150 px: column 149 is its last
    // coloured one and column 150 the first white one.
    row->resize(600, 75);
    EXPECT_DOUBLE_EQ(row->barRatio(), 0.25);
    const QImage image = row->grab().toImage();
    // Above the texts, in the row's top margin.
    EXPECT_EQ(image.pixelColor(149, 2), QColor("#dbf4c4"));
    EXPECT_EQ(image.pixelColor(150, 2), QColor("#fff"));

    row->setResult(-1.0, -1.0);
    // A reference alone makes no bar: without a score the ratio stays 0, and column 10, well
    // inside the former bar, is white.
    row->setReferenceScore(200.0);
    EXPECT_EQ(row->barRatio(), 0.0);
    EXPECT_EQ(row->grab().toImage().pixelColor(10, 2), QColor("#fff"));
}

TEST(CompareWidgetTest, ClickIsALeftPressAndReleaseOnTheRow)
{
    QWidget window;
    window.resize(600, 200);
    CompareWidget* row = CompareWidget::create("QX-470", "Quellbyte", 5.0, 5.0, -1.0, "", "", &window);
    // The row takes the top 75 px of a window 200 px high, which leaves room below it for a
    // release outside the row.
    row->setGeometry(0, 0, 600, 75);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    // The count adds up over the whole case, so a 1 after a later gesture means that gesture gave
    // no click.
    QSignalSpy clicks(row, &CompareWidget::clicked);

    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(300, 30));
    EXPECT_EQ(clicks.count(), 1);
    // Pressed, moved off the row, released there.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
    // QTest hands events to the widget without the pointer leaving it, so the Leave is sent by
    // hand. The release then falls inside the row and still must not count.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
    // While a button is held, the pressed widget gets the release wherever it happens; y = 150
    // lies below the row's 75 px.
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(CompareWidgetTest, PictureIsScaledToTheIconOrEmptyWhenItDoesNotLoad)
{
    QWidget parent;
    CompareWidget* row =
        CompareWidget::create("QX-470", "Quellbyte", 5.0, 5.0, -1.0, "", ":/retina_device.png", &parent);
    const QPixmap picture = label(row, "deviceIconLabel")->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(picture.isNull());
    // The pixmap is measured in device pixels: 62x62 at a ratio of 1, 124x124 at a ratio of 2.
    EXPECT_EQ(picture.size(), QSize(62, 62) * row->devicePixelRatioF());
    // A failed load must clear the picture that was there, not leave the old device's icon in
    // place.
    row->setImage("/nonexistent/picture.png");
    EXPECT_TRUE(label(row, "deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
}
