/*
 * Exercises the two scrolling lists: how rows are stacked, counted and cleared, what scrolled
 * reports, and how clicks and row numbers turn into selection signals. The rows come from
 * plainRow() and selectableRow(), whose fixed heights make positions predictable, and belong to
 * the list once added. Recorder writes both selection signals into one list of strings, so their
 * order is checked along with their contents. Where sizes or mouse positions matter, the list is
 * shown and events are processed first, so that the layout is done.
 */
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/widgets/SelectableScrollWidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace
{

// Made without a parent, because the list it is added to takes it over.
QLabel* plainRow(const QString& text, int height = 40)
{
    auto* row = new QLabel(text);
    row->setFixedHeight(height);
    return row;
}

SelectableWidget* selectableRow(const QString& name, int height = 40)
{
    auto* row = new SelectableWidget;
    row->setObjectName(name);
    row->setFixedHeight(height);
    return row;
}

// Records the selection signals as text.
struct Recorder
{
    // The lambdas capture this, so a Recorder must not be copied or moved and has to live for as
    // long as the list emits.
    explicit Recorder(SelectableScrollWidget& list)
    {
        QObject::connect(&list, &SelectableScrollWidget::currentItemChanged,
                         [this](SelectableWidget* current, SelectableWidget* previous)
                         { events.push_back("item " + name(current) + " after " + name(previous)); });
        QObject::connect(&list, &SelectableScrollWidget::currentRowChanged,
                         [this](int row) { events.push_back("row " + std::to_string(row)); });
    }
    // A null widget becomes "-", so a first selection reads "item b after -".
    static std::string name(QWidget* widget) { return widget ? widget->objectName().toStdString() : "-"; }
    std::vector<std::string> events;
};

TEST(ScrollWidget, RowsStayInOrderAboveTheSpacerAndClearStartsAgainAtTheTop)
{
    ScrollWidget list;
    list.resize(400, 300);
    list.addWidget(plainRow("first"));
    list.addWidget(plainRow("second"));
    list.addWidget(plainRow("third", 60));
    list.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return list.isVisible(); }));
    QCoreApplication::processEvents();
    guitest::grabWidget(&list, "scrollwidget_rows");

    EXPECT_EQ(list.count(), 3);
    // 40 + 40 + 60 = 140: the rows alone, with no gaps, and not the 300 of the list itself.
    EXPECT_EQ(list.contentHeight(), 140);
    EXPECT_EQ(qobject_cast<QLabel*>(list.widgetAt(0))->text(), "first");
    EXPECT_EQ(qobject_cast<QLabel*>(list.widgetAt(2))->text(), "third");
    // Packed at the top: each row starts where the one above ends.
    EXPECT_EQ(list.widgetAt(0)->y(), 0);
    EXPECT_EQ(list.widgetAt(1)->y(), 40);
    EXPECT_EQ(list.widgetAt(2)->y(), 80);

    // A QPointer turns null when its object is destroyed, so this shows that clear() deletes the
    // row at once and does not just take it out.
    QPointer<QWidget> removed = list.widgetAt(0);
    list.clear();
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(list.count(), 0);
    // Clearing an empty list must be harmless and leave it usable.
    list.clear();
    list.addWidget(plainRow("again"));
    EXPECT_EQ(qobject_cast<QLabel*>(list.widgetAt(0))->text(), "again");
}

TEST(ScrollWidget, ScrolledCarriesTheShareOfTheRangeAndZeroWithoutARange)
{
    ScrollWidget list;
    list.resize(300, 200);
    for (int i = 0; i < 20; ++i)
        list.addWidget(plainRow(QString::number(i)));
    list.show();
    QCoreApplication::processEvents();
    std::vector<double> values;
    QObject::connect(&list, &ScrollWidget::scrolled, [&](double value) { values.push_back(value); });
    QScrollBar* bar = list.findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
    // A scroll bar clamps values to its range. Until the layout gives it one, setting the maximum
    // would change nothing and emit nothing.
    ASSERT_TRUE(guitest::waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    bar->setValue(0);
    list.onSliderValueChanged(0);
    // The value is already 0, so emptying the range adds no entry. The direct call after it must
    // report 0.0 instead of dividing by an empty range, which makes four values: 1.0, 0.0, 0.0,
    // 0.0.
    bar->setRange(0, 0);
    list.onSliderValueChanged(0);
    EXPECT_EQ(values, (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
}

TEST(SelectableScrollWidget, SelectionSignalsAndRowNumbersCountOnlySelectableRows)
{
    SelectableScrollWidget list;
    list.addPlainWidget(plainRow("header"));
    SelectableWidget* a = selectableRow("a");
    SelectableWidget* b = selectableRow("b");
    list.addSelectableWidget(a);
    list.addPlainWidget(plainRow("divider"));
    list.addSelectableWidget(b);
    Recorder recorder(list);
    std::vector<std::string> deselected;
    QObject::connect(a, &SelectableWidget::deselected, [&] { deselected.push_back("a"); });
    QObject::connect(b, &SelectableWidget::deselected, [&] { deselected.push_back("b"); });

    EXPECT_EQ(list.currentItem(), nullptr);
    // b is the fourth widget but row 1, since the header and the divider are not counted.
    b->select();
    list.selectRow(0);
    list.selectRow(0);
    // Row numbers out of range, -1 and 7, raise no error: both end with a selected, and selecting
    // a again still sends both signals.
    list.selectRow(-1);
    list.selectRow(7);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"item b after -", "row 1", "item a after b", "row 0",
                                                         "item a after a", "row 0", "item a after a", "row 0",
                                                         "item a after a", "row 0"}));
    // A selection deselects the other row even if it was not selected: b->select() gives "a", and
    // the four selectRow calls give "b" each.
    EXPECT_EQ(deselected, (std::vector<std::string>{"a", "b", "b", "b", "b"}));
    EXPECT_TRUE(a->isSelected);
    EXPECT_FALSE(b->isSelected);
    EXPECT_EQ(list.currentItem(), a);

    list.clear();
    EXPECT_EQ(list.currentItem(), nullptr);
    EXPECT_EQ(list.count(), 0);
    recorder.events.clear();
    // With no rows left, selectRow(0) has nothing to select and must stay silent.
    list.selectRow(0);
    EXPECT_TRUE(recorder.events.empty());
}

TEST(SelectableScrollWidget, AClickSelectsOnlyWhenPressAndReleaseAreBothInsideTheRow)
{
    SelectableScrollWidget list;
    list.resize(300, 300);
    SelectableWidget* a = selectableRow("a");
    SelectableWidget* b = selectableRow("b");
    list.addSelectableWidget(a);
    list.addSelectableWidget(b);
    list.show();
    QCoreApplication::processEvents();
    Recorder recorder(list);

    // Press inside, release outside; then press outside, release inside.
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Positions are relative to a, which is 40 high: y 200 lies below it and y -20 above it. The
    // events still go to a, so the row itself has to check the position.
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 200));
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, -20));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(a->isSelected);

    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"item b after -", "row 1"}));
    EXPECT_TRUE(b->isSelected);
    // The release clears the mark set by the press, so a later release cannot select the row on
    // the strength of an old press.
    EXPECT_FALSE(b->pressedInside);
}

} // namespace
