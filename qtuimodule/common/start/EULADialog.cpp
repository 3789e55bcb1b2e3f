/*
 * Shows one of two texts with buttons to suit, both settled by the mode and the read-only flag.
 * The static makers pick the mode, the constructor wires the buttons to accept and reject, and
 * localize() fills in title, text and labels, so it can run again when the language changes.
 * Showing the dialog or a change of its frame sends it through fitScreen().
 */
#include "qtuimodule/common/start/EULADialog.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/widgets/WindowFrame.h"
#include "ui_EULADialog.h"

#include <QScreen>

namespace QtUI
{

EULADialog::EULADialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags, int mode)
    : QDialog(parent), ui(std::make_unique<Ui::EULADialog>()), readOnly(readOnly), mode(mode)
{
    ui->setupUi(this);
    // Empty flags must not be passed on: they would take away the dialog's window type and leave
    // it embedded in its parent.
    if (flags != Qt::WindowFlags())
        setWindowFlags(flags);
    connect(ui->acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->rejectButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(new FrameWatch(this), &FrameWatch::frameChanged, this, &EULADialog::fitScreen);
    localize();
}

EULADialog::~EULADialog() = default;

void EULADialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitScreen();
}

// Placed over its parent or on its screen, the dialog lies with its frame inside the screen's
// usable area, the title bar by which it is moved included.
void EULADialog::fitScreen()
{
    QScreen* shownOn = screen();
    const QSize room = usableSize(this, shownOn);
    // The minimum goes down before the size, since Qt holds a resize to the minimum: with a
    // minimum height of 600 and a room of 500, resizing first would leave 600.
    setMinimumSize(minimumSize().boundedTo(room));
    resize(size().boundedTo(room));
    keepInside(this, shownOn);
}

EULADialog* EULADialog::createLicenseDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags)
{
    return new EULADialog(parent, readOnly, flags, License);
}

EULADialog* EULADialog::createPrivacyDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags)
{
    return new EULADialog(parent, readOnly, flags, Privacy);
}

void EULADialog::localize()
{
    QString title;
    QString text;
    if (mode == License)
    {
        title = Dictionary::lookup(QStringLiteral("LicenseDialogTitle"));
        text = Dictionary::lookup(QStringLiteral("LicenseDialogBody"));
    }
    else if (mode == Privacy)
    {
        title = Dictionary::lookup(QStringLiteral("PrivacyDialogTitle"));
        text = Dictionary::lookup(QStringLiteral("PrivacyDialogBody"));
    }
    setWindowTitle(title);
    ui->textBrowser->setPlainText(text);

    if (readOnly)
    {
        // A reader has nothing to decline, so one button stays; it still ends the dialog with
        // Accepted.
        ui->acceptButton->setText(Dictionary::lookup(QStringLiteral("OK")));
        ui->rejectButton->hide();
    }
    else
    {
        ui->acceptButton->setText(
            Dictionary::lookup(mode == License ? QStringLiteral("Accept") : QStringLiteral("Yes")));
        ui->rejectButton->show();
    }
    ui->rejectButton->setText(
        Dictionary::lookup(mode == License ? QStringLiteral("Decline") : QStringLiteral("No")));
}

} // namespace QtUI
