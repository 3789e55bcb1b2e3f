/*
 * Checks the description panel, device rows, group headers and test rows of the home page, each on
 * its own and without the page. The cases set values through a widget's methods or send mouse
 * events to the widget as a whole, then read the result from child widgets found by object name,
 * from signal spies or from getters. For pictures, a case looks for the image's resource path in
 * the style sheet.
 */
#include "qtuimodule/common/home/DescriptionWidget.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// A missing child gives a text such as "<no imageLabel>", so the failed check names the object
// that was not found.
QString styleOf(QWidget* parent, const char* name)
{
    auto* child = parent->findChild<QWidget*>(name);
    return child ? child->styleSheet() : QString("<no %1>").arg(name);
}

// Gives a null string for a missing label, which compares equal to an empty one; the callers
// therefore expect texts that are not empty.
QString textOf(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

// Answers in the row's coordinates, because the mouse events go to the row and not to the child.
// The child must exist.
QPoint centreOf(QWidget* row, const char* name)
{
    auto* child = row->findChild<QWidget*>(name);
    return child->mapTo(row, child->rect().center());
}

} // namespace

TEST(DescriptionWidgetTest, ScreenshotComesFromTheTableAndUnknownIdsShowNone)
{
    DescriptionWidget panel;
    panel.setPicture("cl_vesk");
    EXPECT_TRUE(styleOf(&panel, "testPictureLabel").contains("url(:/cl_vesk_shot.png)"));
    // An empty id leaves the last picture in place, while an unknown one replaces it with an empty
    // resource path.
    panel.setPicture("");
    EXPECT_TRUE(styleOf(&panel, "testPictureLabel").contains("url(:/cl_vesk_shot.png)"));
    panel.setPicture("gl_unknown");
    EXPECT_TRUE(styleOf(&panel, "testPictureLabel").contains("url(:/)"));
    // The compiled-in screenshot exists for each test of this system.
    for (const char* id : {"cl_zarvex", "cl_morlund", "cl_peskar", "cl_driftel", "cl_tollek", "cl_vesk"})
        EXPECT_FALSE(QPixmap(QString(":/%1_shot.png").arg(id)).isNull()) << id;
}

TEST(DescriptionWidgetTest, TextsComeFromKeysAndCloseIsRelayed)
{
    DescriptionWidget panel;
    // Keys without an entry are shown as they are, so the texts can be checked without loading a
    // dictionary.
    panel.setTitle("NoSuchTitle");
    panel.setDescription("NoSuchKey", {"a"});
    EXPECT_EQ(textOf(&panel, "descriptionTitleLabel"), "NoSuchTitle");
    EXPECT_EQ(textOf(&panel, "descriptionLabel"), "NoSuchKey");
    QSignalSpy closed(&panel, &DescriptionWidget::closeClicked);
    panel.findChild<QPushButton*>("descriptionCloseButton")->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(panel.findChild<QPushButton*>("descriptionHiddenButton")->text(), "Close");
}

TEST(DeviceWidgetTest, TypePictureUsabilityAndStatus)
{
    const struct
    {
        const char* type;
        const char* picture;
    } cases[] = {{"ACC", "config_acc"},
                 {"CPU", "config_cpu"},
                 {"dGPU", "config_dgpu"},
                 {"iGPU", "config_igpu"},
                 {"mGPU", "config_mgpu"},
                 {"CPU-iGPU", "config_soc"},
                 {"cpu", ""}};
    // A new row for each type, so no picture can be left over from the case before. Types are
    // matched by exact case: "cpu" gives the empty name, url(:/.png).
    for (const auto& c : cases)
    {
        DeviceWidget row;
        row.setConfigType(c.type);
        EXPECT_TRUE(styleOf(&row, "imageLabel").contains(QString("url(:/%1.png)").arg(c.picture))) << c.type;
    }
    DeviceWidget row;
    // The single byte 0xE4 before a t is not valid UTF-8; it has to come out as ä, its Latin-1
    // meaning.
    row.setDeviceName("Ger\xe4t");
    EXPECT_EQ(textOf(&row, "deviceNameLabel"), QString::fromUtf8("Gerät"));
    row.setUsable(false);
    row.setStatusKey("STATUS_OCL10");
    EXPECT_FALSE(row.isEnabled());
    // The row is not shown here, so isVisible() would be false for its children in either state;
    // isHidden() tells whether the child itself was hidden.
    EXPECT_TRUE(row.radioButton()->isHidden());
    EXPECT_FALSE(row.findChild<QLabel*>("commentLabel")->isHidden());
}

TEST(DeviceWidgetTest, ClickInTheCheckAreaClicksTheRadioButton)
{
    DeviceWidget row;
    row.resize(635, 54);
    row.show();
    QSignalSpy clicked(row.radioButton(), &QRadioButton::clicked);
    // x = 10 lies outside the check area and must do nothing; the later click, at 635 - 20 = 615,
    // lies inside it.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(10, 27));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(row.width() - 20, 27));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(row.radioButton()->isChecked());
    EXPECT_TRUE(styleOf(&row, "checkWidget").contains("#dbf4c4"));
}

TEST(GroupWidgetTest, OnlyCheckableHeadersFlipButEveryHeaderReportsClicks)
{
    const struct
    {
        GroupWidget* (*make)(const QString&, QWidget*);
        bool flips;
    } cases[] = {{GroupWidget::createPlain, false},
                 {GroupWidget::createWithColumns, false},
                 {GroupWidget::createCheckable, true},
                 {GroupWidget::createCheckableWithColumns, true}};
    for (const auto& c : cases)
    {
        // Made without a parent, so the unique_ptr is the sole owner.
        std::unique_ptr<GroupWidget> header(c.make("GroupTitle-graphics", nullptr));
        header->resize(400, 35);
        header->show();
        QSignalSpy toggled(header.get(), &GroupWidget::toggled);
        QSignalSpy clicked(header.get(), &GroupWidget::clicked);
        QTest::mouseClick(header.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 17));
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(toggled.count(), c.flips ? 1 : 0);
        // Headers start checked: after one click a checkable one is off and a plain one still on.
        EXPECT_EQ(header->isChecked(), !c.flips);
        if (c.flips)
        {
            EXPECT_TRUE(styleOf(header.get(), "checkLabel").contains("group_checkbox_uncheck.png"));
        }
    }
}

TEST(TestWidgetTest, ChecksFlipOnlyForAPressAndReleaseOnTheSameCheck)
{
    std::unique_ptr<TestWidget> row(TestWidget::createSelectionWithOffscreen("T", "D", {}, nullptr));
    row->setTestId("t1");
    row->setOffscreenTestId("t1_off");
    row->resize(700, 75);
    row->show();
    QSignalSpy toggled(row.get(), &TestWidget::toggled);
    QSignalSpy clicked(row.get(), &TestWidget::clicked);
    const QPoint onscreen = centreOf(row.get(), "onscreenCheckWidget");
    const QPoint offscreen = centreOf(row.get(), "offscreenCheckWidget");
    // Press and release fall on different checks, so neither flips and no click is reported.
    QTest::mousePress(row.get(), Qt::LeftButton, Qt::NoModifier, onscreen);
    QTest::mouseRelease(row.get(), Qt::LeftButton, Qt::NoModifier, offscreen);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(row.get(), Qt::LeftButton, Qt::NoModifier, onscreen);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.at(0).at(0).toBool());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(row->selectedTestIds(), std::vector<std::string>{"t1_off"});
    EXPECT_TRUE(row->isAnyChecked());
    EXPECT_FALSE(row->isFullyChecked());
    // The icon is the onscreen test's.
    EXPECT_TRUE(styleOf(row.get(), "testIconLabel").contains("url(:/t1.png)"));
}

TEST(TestWidgetTest, DisabledRowKeepsItsChecksAndComesBackFullyChecked)
{
    std::unique_ptr<TestWidget> row(TestWidget::createSelectionWithOffscreen("T", "D", {}, nullptr));
    row->setTestId("t1");
    row->setOffscreenTestId("t1_off");
    row->show();
    row->setOnscreenChecked(false);
    row->setEnabled(false);
    row->setStatusText("Not here");
    // Setting a check on a disabled row must not make it count: the selection stays empty until
    // the row is enabled again.
    row->setOnscreenChecked(true);
    EXPECT_TRUE(row->selectedTestIds().empty());
    EXPECT_FALSE(row->findChild<QLabel*>("incompatibleLabel")->isHidden());
    EXPECT_EQ(textOf(row.get(), "incompatibleLabel"), "Not here");
    EXPECT_TRUE(row->findChild<QWidget*>("offscreenCheckWidget")->isHidden());
    row->setEnabled(true);
    // A two-check row shows its offscreen check again, both on.
    EXPECT_FALSE(row->findChild<QWidget*>("offscreenCheckWidget")->isHidden());
    EXPECT_TRUE(row->isFullyChecked());
    EXPECT_EQ(row->selectedTestIds(), (std::vector<std::string>{"t1", "t1_off"}));

    // A row with a single check must not gain an offscreen one when it is enabled again.
    std::unique_ptr<TestWidget> single(TestWidget::createSelection("T", "D", {}, nullptr));
    single->setTestId("t2");
    single->show();
    single->setEnabled(false);
    single->setEnabled(true);
    EXPECT_TRUE(single->findChild<QWidget*>("offscreenCheckWidget")->isHidden());
    EXPECT_EQ(single->selectedTestIds(), std::vector<std::string>{"t2"});
}

TEST(TestWidgetTest, ResultsAndLongDescriptions)
{
    std::unique_ptr<TestWidget> row(TestWidget::createResultWithOffscreen("T", "D", {}, nullptr));
    row->setTestId("t1");
    row->show();
    row->setOnscreenResult("12.5", "");
    // Without a unit the minor label goes away and the number takes the centre.
    EXPECT_TRUE(row->findChild<QLabel*>("onscreenMinorLabel")->isHidden());
    EXPECT_EQ(row->findChild<QLabel*>("onscreenMajorLabel")->alignment(), Qt::AlignCenter);
    row->setOffscreenResult("3", "fps");
    EXPECT_FALSE(row->findChild<QLabel*>("offscreenMinorLabel")->isHidden());
    EXPECT_EQ(row->offscreenResultText(), "3");
    std::vector<std::string> results;
    QObject::connect(row.get(), &TestWidget::resultClicked,
                     [&](const std::string& id) { results.push_back(id); });
    QTest::mouseClick(row.get(), Qt::LeftButton, Qt::NoModifier, centreOf(row.get(), "onscreenResultWidget"));
    EXPECT_EQ(results, std::vector<std::string>{"t1"});

    const QString longKey = QString("word ").repeated(80);
    std::unique_ptr<TestWidget> described(TestWidget::createSelection("T", longKey, {}, nullptr));
    described->resize(600, 75);
    described->show();
    // The text of 80 x 5 = 400 characters does not fit at 600 px and ends in an ellipsis (U+2026);
    // at 1200 px more of it must show, so the cut has to be made anew on a resize.
    const QString cut = textOf(described.get(), "descriptionLabel");
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    described->resize(1200, 75);
    QCoreApplication::processEvents();
    EXPECT_GT(textOf(described.get(), "descriptionLabel").size(), cut.size());
}
