#pragma once

#include "qtuimodule/common/widgets/SelectableWidget.h"

#include <QString>
#include <memory>

namespace Ui
{
class ResultsHistoryItemWidget;
}

// A row of two lines of text: a history entry (date and configuration, or "Best Results") or
// one device's result of a multi-device run.
class ResultsHistoryItemWidget : public SelectableWidget
{
    Q_OBJECT

public:
    ResultsHistoryItemWidget(const QString& major, const QString& minor, QWidget* parent = nullptr);
    ~ResultsHistoryItemWidget() override;

    QString majorText() const;
    QString minorText() const;
    void setHighlighted(bool highlighted);
    // A row without colouring keeps its colour when selected.
    void setSelectionColoring(bool coloring);

private slots:
    void onSelected();
    void onDeselected();

private:
    void colourContainer(const char* property);

    std::unique_ptr<Ui::ResultsHistoryItemWidget> ui;
};
