#pragma once

#include <QWidget>
#include <memory>
#include <string>

class QRadioButton;

namespace Ui
{
class DeviceWidget;
}

// One device configuration of the home page's list: type picture, name and a radio button, or
// the configuration's status where it cannot be used.
class DeviceWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceWidget(QWidget* parent = nullptr);
    ~DeviceWidget() override;

    void setDeviceName(const std::string& name);
    void setConfigType(const std::string& type);
    void setUsable(bool usable);
    void setStatusKey(const std::string& status);
    void setChecked(bool checked);
    QRadioButton* radioButton() const;

public slots:
    void onRadioButtonToggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect checkArea() const;

    std::unique_ptr<Ui::DeviceWidget> ui;
    bool pressed = false;
    double pixelRatio = 1.0;
};
