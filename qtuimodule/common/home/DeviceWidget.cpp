/*
 * Shows a device with its type picture and either a radio button or a status comment. The choice
 * can be made on the button itself or by a press and release inside the area around it, which the
 * mouse handlers turn into a click on the button. Both ways end in the button's toggled signal,
 * where onRadioButtonToggled() recolours the area, so the button alone holds the selection state.
 */
#include "qtuimodule/common/home/DeviceWidget.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_DeviceWidget.h"

#include <QMouseEvent>

namespace
{

QString indicatorStyle(const QString& background, const QString& prefix)
{
    return QString("QRadioButton::indicator { background-color: %1; width: 22px; height: 22px; }"
                   "QRadioButton::indicator:unchecked { border-image: url(:/%2checkbox_uncheck.png) 0 0 0 0 "
                   "stretch stretch; }"
                   "QRadioButton::indicator:checked { border-image: url(:/%2checkbox_check.png) 0 0 0 0 "
                   "stretch stretch; }")
        .arg(background, prefix);
}

// The match is exact, including case; a type not listed gives a null string.
QString typePicture(const std::string& type)
{
    if (type == "ACC")
        return "config_acc";
    if (type == "CPU")
        return "config_cpu";
    if (type == "dGPU")
        return "config_dgpu";
    if (type == "iGPU")
        return "config_igpu";
    if (type == "mGPU")
        return "config_mgpu";
    if (type == "CPU-iGPU")
        return "config_soc";
    return QString();
}

} // namespace

DeviceWidget::DeviceWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DeviceWidget)
{
    ui->setupUi(this);
    pixelRatio = devicePixelRatioF();
    if (pixelRatio > 1.0)
    {
        ui->imageLabel->setStyleSheet(
            "QLabel#imageLabel { border-image: url(:/retina_cpu.png) 0 0 0 0 stretch stretch; }");
        ui->radioButton->setStyleSheet(indicatorStyle("transparent", "retina_"));
    }
    connect(ui->radioButton, &QRadioButton::toggled, this, &DeviceWidget::onRadioButtonToggled);
}

DeviceWidget::~DeviceWidget() = default;

void DeviceWidget::setDeviceName(const std::string& name)
{
    // Takes each byte as one Latin-1 character, unlike the status key, which is read as UTF-8.
    ui->deviceNameLabel->setText(QString::fromLatin1(name.c_str()));
}

void DeviceWidget::setConfigType(const std::string& type)
{
    // On a screen with a ratio above 1, "dGPU" becomes "retina_config_dgpu.png", otherwise
    // "config_dgpu.png".
    const QString picture = QString(pixelRatio > 1.0 ? "retina_" : "") + typePicture(type) + ".png";
    ui->imageLabel->setStyleSheet(
        QString("QLabel#imageLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }").arg(picture));
}

void DeviceWidget::setUsable(bool usable)
{
    // Qt delivers no mouse events to a disabled widget, so an unusable device cannot be picked by
    // clicking its area.
    setEnabled(usable);
    ui->radioButton->setVisible(usable);
    ui->commentLabel->setVisible(!usable);
}

void DeviceWidget::setStatusKey(const std::string& status)
{
    ui->commentLabel->setText(QtUI::Dictionary::lookup(QString::fromStdString(status)));
}

void DeviceWidget::setChecked(bool checked)
{
    ui->radioButton->setChecked(checked);
}

QRadioButton* DeviceWidget::radioButton() const
{
    return ui->radioButton;
}

// Runs for both directions of the change, also when setChecked() causes it, so a row losing the
// selection gets its unselected colour back.
void DeviceWidget::onRadioButtonToggled(bool checked)
{
    const QString colour = property(checked ? "selectColor" : "unselectColor").toString();
    ui->checkWidget->setStyleSheet(QString("QWidget#checkWidget { background-color: %1 }").arg(colour));
    ui->radioButton->setStyleSheet(indicatorStyle(colour, "retina_"));
}

QRect DeviceWidget::checkArea() const
{
    // Worked out on each call, so it follows the current layout: a title 200 wide and a space of
    // 10 put the area's left edge at 210.
    return QRect(QPoint(ui->titleWidget->width() + ui->verticalSpace->width(), 0), ui->checkWidget->size());
}

void DeviceWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && checkArea().contains(event->pos()))
        pressed = true;
}

// The mark stays set after the release, so later releases inside the area click as well.
void DeviceWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed && checkArea().contains(event->pos()))
        ui->radioButton->click();
}
