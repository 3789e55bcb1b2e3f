/*
 * Turns a press and release inside the row, or a call of select, into the selected signal.
 */
#include "qtuimodule/common/widgets/SelectableWidget.h"

#include <QMouseEvent>

SelectableWidget::SelectableWidget(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    qRegisterMetaType<SelectableWidget*>("SelectableWidget*");
}

// Neither press nor release reaches the parent.
void SelectableWidget::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->pos()))
        pressedInside = true;
}

void SelectableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressedInside && rect().contains(event->pos()))
    {
        isSelected = true;
        emit selected();
    }
    // Cleared on a release outside too, so an abandoned press cannot count towards a later click.
    pressedInside = false;
}

void SelectableWidget::select()
{
    // Emits even when the row is already selected.
    isSelected = true;
    emit selected();
}

void SelectableWidget::deselect()
{
    isSelected = false;
    emit deselected();
}
