#pragma once

#include <QString>
#include <QVariant>

namespace QtUI
{

// The user's settings: the file Qt's settings store keeps for the application
// ("<configuration folder>/<organisation>/<application>.conf"), opened through QSettings only once
// the file has passed its check. A file that fails it (a FIFO, a device, a link leading out of its
// folder, one larger than FileBounds::settings) or does not parse is set aside and the settings
// start empty.
class SettingsStore
{
public:
    static QString filePath();

    static QVariant value(const QString& key, const QVariant& fallback = QVariant());
    // Stores the value and writes the file at once, whole (writeFile). False when it could not be
    // written: the file is then as it was.
    static bool setValue(const QString& key, const QVariant& value);
};

} // namespace QtUI
