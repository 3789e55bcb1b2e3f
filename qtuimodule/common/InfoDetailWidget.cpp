/*
 * Shows a key label and a value label side by side, and lets the caller read and set column widths
 * so that several rows can line up.
 */
#include "qtuimodule/common/InfoDetailWidget.h"

#include "ui_InfoDetailWidget.h"

InfoDetailWidget::InfoDetailWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoDetailWidget)
{
    ui->setupUi(this);
}

// Defined here because the unique_ptr needs the complete Ui type to delete it.
InfoDetailWidget::~InfoDetailWidget() = default;

InfoDetailWidget* InfoDetailWidget::create(const QString& key, const QString& value, QWidget* parent)
{
    auto* row = new InfoDetailWidget(parent);
    row->ui->keyLabel->setText(key);
    row->ui->valueLabel->setText(value);
    return row;
}

void InfoDetailWidget::setColumnStretch(int keyStretch, int valueStretch)
{
    ui->horizontalLayout_3->setStretchFactor(ui->keyLabel, keyStretch);
    ui->horizontalLayout_3->setStretchFactor(ui->valueLabel, valueStretch);
}

// Two widths packed in a QSize: width() is the key column, height() the value column.
QSize InfoDetailWidget::columnMinimums() const
{
    return {ui->keyLabel->minimumSizeHint().width(), ui->valueLabel->minimumSizeHint().width()};
}

void InfoDetailWidget::setColumnMinimums(const QSize& minimums)
{
    ui->keyLabel->setMinimumWidth(minimums.width());
    ui->valueLabel->setMinimumWidth(minimums.height());
}

// Width the labels cannot use: side margins plus the dividing line; layout spacing is not counted.
int InfoDetailWidget::frameWidth() const
{
    const QMargins margins = ui->horizontalLayout_3->contentsMargins();
    return margins.left() + margins.right() + ui->verticalLine->maximumWidth();
}
