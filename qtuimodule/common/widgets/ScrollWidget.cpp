/*
 * Keeps a column of rows in a scroll area and reports its scrolling and size changes as signals.
 * Rows enter the form's content layout ahead of an expanding spacer, while rows and rowCount
 * record them in the same order. The scroll bar's valueChanged feeds scrolled, and an event filter
 * on the viewport feeds rowWidthChanged.
 */
#include "qtuimodule/common/widgets/ScrollWidget.h"

#include "ui_ScrollWidget.h"

#include <QResizeEvent>
#include <QScrollBar>

ScrollWidget::ScrollWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::ScrollWidget),
      bottomSpacer(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding))
{
    ui->setupUi(this);
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    contentLayout = qobject_cast<QVBoxLayout*>(ui->scrollAreaWidgetContents->layout());
    // Rows are inserted before this spacer, so it takes up the spare height below them.
    contentLayout->insertItem(0, bottomSpacer);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ScrollWidget::onSliderValueChanged);
    ui->scrollArea->viewport()->installEventFilter(this);
}

ScrollWidget::~ScrollWidget()
{
    clear();
}

void ScrollWidget::addWidget(QWidget* row)
{
    // rowCount is also the spacer's index: the first row goes in at 0 and pushes the spacer to 1,
    // where the next row then goes.
    contentLayout->insertWidget(rowCount, row, 0);
    ++rowCount;
    rows.append(row);
}

// Deletes the rows, so pointers got from widgetAt() are dead afterwards; the spacer stays in the
// layout for the next rows.
void ScrollWidget::clear()
{
    for (QWidget* row : rows)
    {
        if (!row)
            continue;
        contentLayout->removeWidget(row);
        delete row;
    }
    rows.clear();
    rowCount = 0;
}

void ScrollWidget::scrollToTop()
{
    ui->scrollArea->verticalScrollBar()->setValue(0);
}

int ScrollWidget::contentHeight() const
{
    // Sums the rows' present heights alone, without the layout's spacing or margins.
    int height = 0;
    for (const QWidget* row : rows)
    {
        if (row)
            height += row->height();
    }
    return height;
}

int ScrollWidget::rowWidth() const
{
    return ui->scrollArea->viewport()->width();
}

int ScrollWidget::widthForWholeRows() const
{
    const QMargins margins = layout()->contentsMargins();
    // The frame counts twice, for left and right; the bar counts by its size hint, so it is
    // included even while hidden.
    return ui->scrollAreaWidgetContents->minimumSizeHint().width() + 2 * ui->scrollArea->frameWidth() +
           ui->scrollArea->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right();
}

int ScrollWidget::count() const
{
    return rowCount;
}

QWidget* ScrollWidget::widgetAt(int index) const
{
    return contentLayout->itemAt(index)->widget();
}

void ScrollWidget::onSliderValueChanged(int value)
{
    // With a maximum of 200, a value of 50 is sent as 0.25.
    const int maximum = ui->scrollArea->verticalScrollBar()->maximum();
    // A collapsed range would give 0 / 0.
    emit scrolled(maximum > 0 ? static_cast<double>(value) / maximum : 0.0);
}

bool ScrollWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->scrollArea->viewport() && event->type() == QEvent::Resize)
        emit rowWidthChanged(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

void ScrollWidget::resizeEvent(QResizeEvent* event)
{
    emit resized(event->size());
    event->accept();
}

void ScrollWidget::showEvent(QShowEvent* event)
{
    event->accept();
}

void ScrollWidget::hideEvent(QHideEvent* event)
{
    event->accept();
}

void ScrollWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        event->accept();
}
