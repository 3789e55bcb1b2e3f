#pragma once

#include <QMessageBox>
#include <QString>

namespace QtUI
{

// A modal box whose title, text and button labels are dictionary keys; a key without
// a text is shown as it is. A null reject key gives a box with one button. True when
// the box was closed through the accept button (a one-button box however it closes).
bool showMessageBox(const QString& titleKey, const QString& bodyKey, const QString& acceptKey,
                    const QString& rejectKey, QMessageBox::Icon icon);
bool showInfoBox(const QString& titleKey, const QString& bodyKey, const QString& buttonKey,
                 QMessageBox::Icon icon);

} // namespace QtUI
