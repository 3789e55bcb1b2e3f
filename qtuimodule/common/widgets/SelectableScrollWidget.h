#pragma once

#include "qtuimodule/common/widgets/ScrollWidget.h"
#include "qtuimodule/common/widgets/SelectableWidget.h"

#include <vector>

// A scroll list with single selection among its selectable rows; plain rows take no
// part in it and are not counted in the row numbers.
class SelectableScrollWidget : public ScrollWidget
{
    Q_OBJECT

public:
    explicit SelectableScrollWidget(QWidget* parent = nullptr);

    void addPlainWidget(QWidget* row);
    void addSelectableWidget(SelectableWidget* row);
    void clear();
    SelectableWidget* currentItem() const { return current; }
    // An index out of range selects the first selectable row.
    void selectRow(int index);

signals:
    void currentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void currentRowChanged(int currentRow);

public slots:
    void onSelect();

private:
    std::vector<SelectableWidget*> items;
    SelectableWidget* current = nullptr;
    SelectableWidget* previous = nullptr;
};
