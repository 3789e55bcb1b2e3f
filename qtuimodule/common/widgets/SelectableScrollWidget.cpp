/*
 * Adds single selection to the scroll list: a row's selected signal, raised by a click or by
 * selectRow, ends in onSelect, which records the row and deselects the others.
 */
#include "qtuimodule/common/widgets/SelectableScrollWidget.h"

#include <algorithm>

SelectableScrollWidget::SelectableScrollWidget(QWidget* parent) : ScrollWidget(parent) {}

void SelectableScrollWidget::addPlainWidget(QWidget* row)
{
    ScrollWidget::addWidget(row);
}

void SelectableScrollWidget::addSelectableWidget(SelectableWidget* row)
{
    ScrollWidget::addWidget(row);
    items.push_back(row);
    connect(row, &SelectableWidget::selected, this, &SelectableScrollWidget::onSelect);
}

// The base clear is not virtual, so call this one: it also drops the pointers to the deleted rows.
void SelectableScrollWidget::clear()
{
    ScrollWidget::clear();
    items.clear();
    current = nullptr;
    previous = nullptr;
}

void SelectableScrollWidget::selectRow(int index)
{
    if (index >= 0 && index < static_cast<int>(items.size()))
        items[index]->select();
    else if (!items.empty())
        items.front()->select();
}

void SelectableScrollWidget::onSelect()
{
    // Needs sender(), so it works only as a slot. Selecting the current row again makes previous
    // equal current.
    previous = current;
    current = qobject_cast<SelectableWidget*>(sender());
    emit currentItemChanged(current, previous);
    const auto found = std::find(items.begin(), items.end(), current);
    emit currentRowChanged(found == items.end() ? -1 : static_cast<int>(found - items.begin()));
    for (SelectableWidget* item : items)
    {
        if (item != current)
            item->deselect();
    }
}
