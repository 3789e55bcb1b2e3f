/*
 * Draws a group header and turns left clicks on it into signals. The named factories all go
 * through one private factory, which hides the parts that a header does not need. The check state
 * is a flag shown by swapping the check label's style sheet, and a click flips it before the
 * signals go out, so a listener already reads the new state.
 */
#include "qtuimodule/common/home/GroupWidget.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_GroupWidget.h"

#include <QMouseEvent>

GroupWidget::GroupWidget(const QString& titleKey, QWidget* parent)
    : QWidget(parent), ui(new Ui::GroupWidget), titleKey(titleKey)
{
    ui->setupUi(this);
    // Must be set before the style call below, which picks the retina picture by this ratio.
    pixelRatio = devicePixelRatioF();
    ui->checkLabel->setStyleSheet(checkPictureStyle(true));
    localize();
}

GroupWidget::~GroupWidget() = default;

GroupWidget* GroupWidget::create(const QString& titleKey, QWidget* parent, bool checkable, bool columns)
{
    auto* header = new GroupWidget(titleKey, parent);
    header->ui->checkLabel->setVisible(checkable);
    header->ui->verticalLine0->setVisible(columns);
    header->ui->onOffscreenWidget->setVisible(columns);
    return header;
}

GroupWidget* GroupWidget::createPlain(const QString& titleKey, QWidget* parent)
{
    return create(titleKey, parent, false, false);
}

GroupWidget* GroupWidget::createWithColumns(const QString& titleKey, QWidget* parent)
{
    return create(titleKey, parent, false, true);
}

GroupWidget* GroupWidget::createCheckable(const QString& titleKey, QWidget* parent)
{
    return create(titleKey, parent, true, false);
}

GroupWidget* GroupWidget::createCheckableWithColumns(const QString& titleKey, QWidget* parent)
{
    return create(titleKey, parent, true, true);
}

QString GroupWidget::checkPictureStyle(bool on) const
{
    const QString picture = QString(pixelRatio > 1.0 ? "retina_" : "") +
                            (on ? "group_checkbox_check.png" : "group_checkbox_uncheck.png");
    return QString("QLabel#checkLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }").arg(picture);
}

// Emits no signal, so a slot that answers a click can call it without being called again.
void GroupWidget::setChecked(bool on)
{
    checked = on;
    ui->checkLabel->setStyleSheet(checkPictureStyle(on));
}

void GroupWidget::localize()
{
    ui->groupLabel->setText(QtUI::Dictionary::lookup(titleKey));
    ui->onscreenLabel->setText(QtUI::Dictionary::lookup("Onscreen"));
    ui->offscreenLabel->setText(QtUI::Dictionary::lookup("Offscreen"));
}

void GroupWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void GroupWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = pressed;
    // Cleared before the early return, so one press gives at most one click.
    pressed = false;
    if (!click)
        return;
    // isVisibleTo: a header in a hidden list is still checkable.
    if (ui->checkLabel->isVisibleTo(this))
    {
        setChecked(!checked);
        emit toggled(checked);
    }
    // Sent for headers without a check picture too, and after toggled where there is one.
    emit clicked();
}
