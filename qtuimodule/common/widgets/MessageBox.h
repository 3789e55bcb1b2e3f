#pragma once

#include <QMessageBox>
#include <QString>

namespace QtUI
{

// A modal box whose title, text and button labels are dictionary keys; a key without
// a text is shown as it is. A null reject key gives a box with one button. True when
// the box was closed through the accept button (a one-button box however it closes); false, as
// its refusing button, once the program was told to end (EndRequest): no box then shows, and one
// showing is closed.
// A non-empty detail is a ready text (the cause of a failure) shown under the body.
bool showMessageBox(const QString& titleKey, const QString& bodyKey, const QString& acceptKey,
                    const QString& rejectKey, QMessageBox::Icon icon, const QString& detail = QString());
bool showInfoBox(const QString& titleKey, const QString& bodyKey, const QString& buttonKey,
                 QMessageBox::Icon icon, const QString& detail = QString());
// Tells the user that the settings file could not be written, naming it and why, after a choice of
// theirs could not be stored: once for each cause in a run.
void showSettingsNotSaved();

} // namespace QtUI
