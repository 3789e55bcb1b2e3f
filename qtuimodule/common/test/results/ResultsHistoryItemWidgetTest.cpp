/*
 * Checks the one- or two-line history row on its own, without a page or stored sessions. The tests
 * find its child widgets by object name: selection shows in the container's style sheet,
 * highlighting in the bold style of the major label.
 */
#include "qtuimodule/common/results/ResultsHistoryItemWidget.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

QString containerStyle(ResultsHistoryItemWidget& row)
{
    return row.findChild<QWidget*>("containerWidget")->styleSheet();
}

} // namespace

TEST(ResultsHistoryItemWidgetTest, OneLineRowIsCentredAndTwoLinesKeepBoth)
{
    ResultsHistoryItemWidget single("Best Results", "");
    EXPECT_TRUE(single.minorText().isEmpty());
    // isHidden() reports an explicit hide even though this row is never shown; isVisible() would
    // be false for both labels.
    EXPECT_TRUE(single.findChild<QLabel*>("minorLabel")->isHidden());
    EXPECT_EQ(single.findChild<QLabel*>("majorLabel")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    ResultsHistoryItemWidget twoLines("2026-12-14 13:00", "CPU");
    EXPECT_EQ(twoLines.majorText(), "2026-12-14 13:00");
    EXPECT_EQ(twoLines.minorText(), "CPU");
    EXPECT_FALSE(twoLines.findChild<QLabel*>("minorLabel")->isHidden());
    EXPECT_TRUE(twoLines.findChild<QLabel*>("arrowLabel")->isHidden());
}

TEST(ResultsHistoryItemWidgetTest, SelectionColoursOnlyWhileColouringIsOn)
{
    ResultsHistoryItemWidget row("major", "minor");
    row.resize(410, 44);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    EXPECT_TRUE(containerStyle(row).contains("#dbf4c4"));
    row.deselect();
    EXPECT_TRUE(containerStyle(row).contains("#fff"));
    // With colouring off, a selected row stays white, yet highlighting still turns its first line
    // bold.
    row.setSelectionColoring(false);
    row.select();
    EXPECT_TRUE(containerStyle(row).contains("#fff"));
    row.setHighlighted(true);
    EXPECT_EQ(row.findChild<QLabel*>("majorLabel")->styleSheet(),
              "QLabel#majorLabel { font-weight: bold; } ");
}
