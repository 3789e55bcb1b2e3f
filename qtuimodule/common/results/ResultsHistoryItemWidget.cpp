/*
 * Fills and styles a row that has a main text and an optional second line, both given at
 * construction. Selecting or deselecting the row raises a SelectableWidget signal, and the
 * connected slots repaint the container in a colour read from the widget's own properties.
 * Switching the colouring off disconnects those slots and leaves the current colour in place.
 */
#include "qtuimodule/common/results/ResultsHistoryItemWidget.h"

#include "ui_ResultsHistoryItemWidget.h"

ResultsHistoryItemWidget::ResultsHistoryItemWidget(const QString& major, const QString& minor,
                                                   QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::ResultsHistoryItemWidget)
{
    ui->setupUi(this);
    ui->majorLabel->setText(major);
    ui->minorLabel->setText(minor);
    // Without a second line, the main text is centred vertically on the left. minorText() then
    // returns an empty string, which ResultsPage reads as a history key without a configuration.
    if (minor.isEmpty())
    {
        ui->minorLabel->hide();
        ui->majorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    ui->arrowLabel->hide();
    setSelectionColoring(true);
}

ResultsHistoryItemWidget::~ResultsHistoryItemWidget() = default;

QString ResultsHistoryItemWidget::majorText() const
{
    return ui->majorLabel->text();
}

QString ResultsHistoryItemWidget::minorText() const
{
    return ui->minorLabel->text();
}

void ResultsHistoryItemWidget::setHighlighted(bool highlighted)
{
    ui->majorLabel->setStyleSheet(highlighted ? "QLabel#majorLabel { font-weight: bold; } "
                                              : "QLabel#majorLabel { font-weight: normal; } ");
}

void ResultsHistoryItemWidget::setSelectionColoring(bool coloring)
{
    if (coloring)
    {
        // The constructor has already made these connections, so UniqueConnection keeps a repeated
        // call from running the slots twice for one selection.
        connect(this, &SelectableWidget::selected, this, &ResultsHistoryItemWidget::onSelected,
                Qt::UniqueConnection);
        connect(this, &SelectableWidget::deselected, this, &ResultsHistoryItemWidget::onDeselected,
                Qt::UniqueConnection);
    }
    else
    {
        disconnect(this, &SelectableWidget::selected, this, &ResultsHistoryItemWidget::onSelected);
        disconnect(this, &SelectableWidget::deselected, this, &ResultsHistoryItemWidget::onDeselected);
    }
}

// The property is read at the time of the call, so a colour changed later shows at the next
// selection or deselection.
void ResultsHistoryItemWidget::colourContainer(const char* property)
{
    ui->containerWidget->setStyleSheet(
        QString("QWidget { background-color: %1; }").arg(this->property(property).toString()));
}

void ResultsHistoryItemWidget::onSelected()
{
    colourContainer("selectColor");
}

void ResultsHistoryItemWidget::onDeselected()
{
    colourContainer("unselectColor");
}
