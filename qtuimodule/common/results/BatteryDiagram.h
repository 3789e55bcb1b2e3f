#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace Ui
{
class BatteryDiagram;
}

// The battery test's chart: performance and battery level over the run, one scale each, with
// a legend and a close button.
class BatteryDiagram : public QWidget
{
    Q_OBJECT

public:
    explicit BatteryDiagram(QWidget* parent = nullptr);
    ~BatteryDiagram() override;

    // Replaces both series (decimal numbers; battery levels as fractions of 1) and draws them.
    void setData(const std::vector<std::string>& performance, const std::vector<std::string>& battery);

signals:
    void diagramCloseClicked();

public slots:
    void localize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    std::unique_ptr<Ui::BatteryDiagram> ui;
    std::vector<std::string> performanceSeries;
    std::vector<std::string> batterySeries;
};
