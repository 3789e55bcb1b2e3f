/*
 * Checks the information rows as real widgets: each case builds a row, finds its inner labels and
 * panels by object name and compares what they show with what was passed in. The fixture loads a
 * small English dictionary once, and the texts expected in its cases depend on it. Some cases read
 * state straight after construction. Those about the feature grid, mouse clicks and column widths
 * first show the widget, because positions and sizes come from a finished layout. The last test
 * needs neither widget nor dictionary and checks a plain mapping from feature names to keys.
 */
#include "qtuimodule/common/info/InfoDetailWidget.h"
#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/info/InfoWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace
{

// A dictionary of the few words these cases translate.
class InfoRowsTest : public ::testing::Test
{
protected:
    // gtest runs this once, before the first case of the suite, so the cases share one set of
    // words and none of them may rely on a word being absent because another case has not run yet.
    static void SetUpTestSuite()
    {
        QtUI::Dictionary* dictionary = QtUI::Dictionary::instance();
        // Words left out on purpose matter too: "Example", "85%," and "a1" have no entry, and the
        // cases expect them to appear as they were given.
        dictionary->addLanguage("en", "<?xml version=\"1.0\" encoding=\"utf-8\"?><resources>"
                                      "<string name=\"Battery\">Battery</string>"
                                      "<string name=\"BatteryCharging\">Charging</string>"
                                      "<string name=\"FeatureNFC\">NFC</string>"
                                      "<string name=\"FrontCamera\">Front camera</string>"
                                      "<string name=\"CPU\">Processor</string>"
                                      "</resources>");
        // The words are added under "en" but selected as "en_US", so the translations expected
        // below also rely on the regional name leading to the plain language.
        dictionary->selectLanguage("en_US");
    }

    // findChild searches all levels below the row and matches both object name and type. It gives
    // null when either differs, and the helpers below use the result directly, so a renamed child
    // in the widget must be renamed here as well.
    template <typename Widget> static Widget* part(QWidget* row, const char* name)
    {
        return row->findChild<Widget*>(name);
    }
    static QLabel* label(QWidget* row, const char* name) { return part<QLabel>(row, name); }
    // isVisibleTo: the rows are never shown on screen here.
    static bool shows(QWidget* row, const char* name) { return part<QWidget>(row, name)->isVisibleTo(row); }

    // The mouse events are sent to the row itself, so the centre of the child has to be converted
    // from the child's coordinates to the row's.
    static QPoint centreOf(QWidget* row, const char* name)
    {
        auto* child = part<QWidget>(row, name);
        return child->mapTo(row, child->rect().center());
    }
};

} // namespace

TEST_F(InfoRowsTest, TextsPictureAndVisibleParts)
{
    InfoWidget row("CPU", "CPU", "Example CPU", "", nullptr);
    EXPECT_EQ(label(&row, "titleLabel")->text(), "Processor");
    // Every word of the texts goes through the dictionary.
    EXPECT_EQ(label(&row, "majorLabel")->text(), "Example Processor");
    EXPECT_TRUE(shows(&row, "majorLabel"));
    EXPECT_FALSE(shows(&row, "minorLabel"));
    EXPECT_FALSE(shows(&row, "gadgetWidget"));
    EXPECT_FALSE(shows(&row, "openArrowLabel"));
    EXPECT_TRUE(label(&row, "titleIcon")->styleSheet().contains("url(:/cpu.png)"));
    // The getters return the texts as they were passed, not the translated ones on the labels: the
    // title reads "Processor" on screen but "CPU" here.
    EXPECT_EQ(row.getTitle(), "CPU");
    EXPECT_EQ(row.getMajor(), "Example CPU");
    EXPECT_EQ(row.getMinor(), "");

    InfoWidget minorOnly("OS", "OS", "", "Debian", nullptr);
    EXPECT_FALSE(shows(&minorOnly, "majorLabel"));
    EXPECT_TRUE(shows(&minorOnly, "minorLabel"));

    // With neither a major nor a minor text, the row shows its gadget area instead, which is where
    // the feature grid goes.
    InfoWidget empty("Features", "Features", "", "", nullptr);
    EXPECT_FALSE(shows(&empty, "majorLabel"));
    EXPECT_FALSE(shows(&empty, "minorLabel"));
    EXPECT_TRUE(shows(&empty, "gadgetWidget"));
}

TEST_F(InfoRowsTest, EveryCategoryHasItsPictureAndUnknownKeysShowNone)
{
    InfoWidget first("Device", "Device", "x", "", nullptr);
    for (auto it = InfoWidget::iconTable().begin(); it != InfoWidget::iconTable().end(); ++it)
    {
        // An empty picture name is a legal entry, as the unknown key further down shows, and has
        // no resource to load.
        if (it.value().isEmpty())
            continue;
        // A pixmap loaded from a resource path is null when the resource is missing or cannot be
        // decoded, so this catches a table entry whose picture was not built in.
        EXPECT_FALSE(QPixmap(":/" + it.value()).isNull()) << it.value().toStdString();
    }
    for (const char* picture : {"arrow.png", "support.png", "notsupport.png"})
        EXPECT_FALSE(QPixmap(QString(":/") + picture).isNull()) << picture;

    // This has to come before the row is built: constructing a row with an unknown key leaves that
    // key in the shared table with an empty picture name. Another case in the same process that
    // used this key first would make the check fail.
    EXPECT_FALSE(InfoWidget::iconTable().contains("UnkownCamera"));
    InfoWidget unknown("UnkownCamera", "UnkownCamera", "video: VGA", "", nullptr);
    EXPECT_TRUE(label(&unknown, "titleIcon")->styleSheet().contains("url(:/)"));
    EXPECT_TRUE(InfoWidget::iconTable().contains("UnkownCamera"));
    EXPECT_EQ(InfoWidget::iconTable().value("UnkownCamera"), "");
}

TEST_F(InfoRowsTest, MajorTextIsTranslatedWordByWord)
{
    // The comma stays attached to "85%,", so only the separate word BatteryCharging matches a
    // dictionary entry.
    InfoWidget row("Battery", "Battery", "85%, BatteryCharging", "", nullptr);
    EXPECT_EQ(label(&row, "majorLabel")->text(), "85%, Charging");
    // The double space must survive, so the words cannot simply be split and joined again with
    // single spaces.
    row.setMajor("90%,  BatteryCharging");
    EXPECT_EQ(row.getMajor(), "90%,  BatteryCharging");
    EXPECT_EQ(label(&row, "majorLabel")->text(), "90%,  Charging");

    EXPECT_EQ(InfoWidget::translateWords("no words  here "), "no words  here ");
    EXPECT_EQ(InfoWidget::translateWords(""), "");
}

TEST_F(InfoRowsTest, FeatureGridBuildsNewRowsAboveOlderOnes)
{
    InfoWidget row("Features", "Features", "", "", nullptr);
    // An empty map adds no line at all, not even one that holds just a spacer.
    row.setFeatures({}, 4);
    EXPECT_EQ(part<QVBoxLayout>(&row, "verticalLayout_6")->count(), 0);

    QMap<QString, QVariant> features;
    for (const char* key : {"a1", "a2", "a3", "a4", "b1"})
        features.insert(key, QVariant(true));
    // Inserted last but first in the map, because QString compares by character code and "F" comes
    // before "a". Six entries at four to a line make one line of four and one of two.
    features.insert("FeatureNFC", QVariant(false));
    row.setFeatures(features, 4);
    // The width matters: the grid uses the requested four columns only where they fit, as the
    // narrow row below shows.
    row.resize(900, 120);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row, guitest::windowWaitMs));
    auto* grid = part<QVBoxLayout>(&row, "verticalLayout_6");
    ASSERT_EQ(grid->count(), 2);
    // Map order: FeatureNFC, a1, a2, a3 in the first grid row, a4 and b1 in the second, on top.
    auto labelsOf = [](QLayout* line)
    {
        // A spacer item has no widget, so the cast gives null and it is skipped. Value labels that
        // show a picture have no text and are skipped too, which leaves one text per yes/no entry.
        QStringList texts;
        for (int i = 0; i < line->count(); ++i)
            if (auto* text = qobject_cast<QLabel*>(line->itemAt(i)->widget());
                text && !text->text().isEmpty())
                texts << text->text();
        return texts;
    };
    QLayout* top = grid->itemAt(0)->layout();
    QLayout* bottom = grid->itemAt(1)->layout();
    EXPECT_EQ(labelsOf(top), QStringList({"a4:", "b1:"}));
    EXPECT_EQ(labelsOf(bottom), QStringList({"NFC:", "a1:", "a2:", "a3:"}));
    // Name and value per entry, then the closing spacer.
    EXPECT_EQ(bottom->count(), 9);
    // Four entries take two labels each, at positions 0 to 7, so the spacer is at 8. The line with
    // two entries has its spacer at 4.
    EXPECT_NE(bottom->itemAt(8)->spacerItem(), nullptr);
    EXPECT_EQ(top->count(), 5);
    EXPECT_NE(top->itemAt(4)->spacerItem(), nullptr);

    // Names are at even positions and values at odd ones: 1 belongs to FeatureNFC and 3 to a1.
    auto* nfcValue = qobject_cast<QLabel*>(bottom->itemAt(1)->widget());
    auto* a1Value = qobject_cast<QLabel*>(bottom->itemAt(3)->widget());
    EXPECT_TRUE(nfcValue->styleSheet().contains("url(:/notsupport.png)"));
    EXPECT_TRUE(a1Value->styleSheet().contains("url(:/support.png)"));
    EXPECT_EQ(nfcValue->size(), QSize(14, 14));

    // In a row too narrow for four entries side by side the grid takes fewer columns, and the
    // row's least width no longer holds the grid's four.
    row.resize(row.findChild<QWidget*>("iconPanel")->width() + 130, 120);
    // The lines are read from the grid again on each call, because a change of width can replace
    // them.
    const auto fewerThanFour = [&]
    {
        for (int i = 0; i < grid->count(); ++i)
            if (labelsOf(grid->itemAt(i)->layout()).size() >= 4)
                return false;
        return true;
    };
    ASSERT_TRUE(guitest::waitUntil(fewerThanFour));
    ASSERT_TRUE(guitest::waitUntil([&] { return row.width() < 900; }));
    // The right edge of each label, converted to row coordinates, must lie within the row, so no
    // name or value is cut off after the columns were reduced.
    for (const QLabel* label : row.findChild<QWidget*>("gadgetWidget")->findChildren<QLabel*>())
        EXPECT_LE(label->mapTo(&row, QPoint(label->width(), 0)).x(), row.width())
            << label->text().toStdString();
    row.resize(900, 120);
    ASSERT_TRUE(guitest::waitUntil([&] { return grid->count() == 2; }));
    // Two lines alone would not prove four columns, since three columns also give two lines for
    // six entries. The top line would then hold a3, a4 and b1.
    EXPECT_EQ(labelsOf(grid->itemAt(0)->layout()), QStringList({"a4:", "b1:"}));

    QMap<QString, QVariant> counted;
    // "other" sorts before "simcards", so its value is at position 1 and the count is at position
    // 3. A number is shown as text, while a string value gets neither text nor picture.
    counted.insert("simcards", QVariant(3));
    counted.insert("other", QVariant(QString("text")));
    row.setFeatures(counted, 4);
    // The second call puts its line above the existing ones, so the new line is at index 0.
    QLayout* newest = grid->itemAt(0)->layout();
    EXPECT_EQ(qobject_cast<QLabel*>(newest->itemAt(3)->widget())->text(), "3");
    EXPECT_EQ(qobject_cast<QLabel*>(newest->itemAt(1)->widget())->text(), "");
    EXPECT_EQ(qobject_cast<QLabel*>(newest->itemAt(1)->widget())->styleSheet(), "");
}

TEST_F(InfoRowsTest, OnlyAFullLeftClickInTheInformationHalfOfARowWithArrowEmits)
{
    InfoWidget row("CL API", "CL API", "cpu", "PoCL", nullptr);
    row.resize(751, 61);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row, guitest::windowWaitMs));
    QSignalSpy clicked(&row, &InfoWidget::clicked);
    // Taken after the window is exposed, when the layout has given both panels their final place.
    const QPoint info = centreOf(&row, "infoPanel");
    const QPoint icon = centreOf(&row, "iconPanel");

    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, info);
    // Calling click() directly follows the same rule as the mouse: without an arrow it emits
    // nothing.
    row.click();
    EXPECT_EQ(clicked.count(), 0) << "no arrow";

    row.setArrowVisible(true);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, info);
    EXPECT_EQ(clicked.count(), 1);
    row.click();
    EXPECT_EQ(clicked.count(), 2);

    // None of these four gestures may count: a left click on the icon half, a right click, and a
    // press and release that lie in different halves, tried in both directions. The total
    // therefore stays at 2.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, icon);
    QTest::mouseClick(&row, Qt::RightButton, Qt::NoModifier, info);
    QTest::mousePress(&row, Qt::LeftButton, Qt::NoModifier, info);
    QTest::mouseRelease(&row, Qt::LeftButton, Qt::NoModifier, icon);
    QTest::mousePress(&row, Qt::LeftButton, Qt::NoModifier, icon);
    QTest::mouseRelease(&row, Qt::LeftButton, Qt::NoModifier, info);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(InfoRowsTest, DetailRowShowsKeyAndValueUnchanged)
{
    QWidget parent;
    // The parent owns the row and deletes it when it goes out of scope, so the pointer is not
    // deleted here.
    InfoDetailWidget* row = InfoDetailWidget::create("GL_MAX_TEXTURE_SIZE", "", &parent);
    EXPECT_EQ(row->parent(), &parent);
    EXPECT_EQ(label(row, "keyLabel")->text(), "GL_MAX_TEXTURE_SIZE");
    EXPECT_EQ(label(row, "valueLabel")->text(), "");
    // The key column has the width the list gives it; the value takes the rest of the row.
    row->setKeyColumnWidth(150);
    // The parent has no layout, so the row gets its geometry by hand. Showing the parent and
    // processing events then lets the row arrange its own labels before they are measured.
    row->setGeometry(0, 0, 500, 40);
    parent.resize(500, 40);
    parent.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label(row, "keyLabel")->width(), 150);
    EXPECT_EQ(label(row, "valueLabel")->width(), 500 - 150 - row->frameWidth());
}

TEST(InfoFeatureKeyTest, FeatureNamesBecomeDictionaryKeys)
{
    // The last four pairs are names without a mapping and come back unchanged. "NFC" is among them
    // because the match is case-sensitive: only "nfc" becomes FeatureNFC.
    const std::pair<const char*, const char*> cases[] = {{"camera (face)", "FrontCamera"},
                                                         {"camera (back)", "BackCamera"},
                                                         {"nfc", "FeatureNFC"},
                                                         {"gps", "FeatureGPS"},
                                                         {"lightsensor", "FeatureLightSensor"},
                                                         {"proximity", "FeatureProximity"},
                                                         {"accelerometer", "FeatureAccelerometer"},
                                                         {"altimeter", "FeatureAltimeter"},
                                                         {"barometer", "FeatureBarometer"},
                                                         {"bluetooth", "FeatureBluetooth"},
                                                         {"compass", "FeatureCompass"},
                                                         {"gyroscope", "FeatureGyroscope"},
                                                         {"camera (rear)", "camera (rear)"},
                                                         {"wifi", "wifi"},
                                                         {"thermometer", "thermometer"},
                                                         {"NFC", "NFC"}};
    for (const auto& c : cases)
        EXPECT_EQ(QtUI::InfoPage::featureKey(c.first), c.second) << c.first;
}
