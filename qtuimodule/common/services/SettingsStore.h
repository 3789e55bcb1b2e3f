#pragma once

#include <QString>
#include <QVariant>

namespace QtUI
{

// The user's settings: the file Qt's settings store keeps for the application
// ("<configuration folder>/<organisation>/<application>.conf"), in Qt's INI format. It is read
// through the one read (UserFiles.h) and written whole through the one write; QSettings sees
// only copies in a scratch folder of the process, never the file itself. A file that fails its
// check (a FIFO, a device, a link leading out of its folder, one larger than
// FileBounds::settings) or is no settings file Qt wrote is set aside and the settings start
// empty: it is never read, also when it cannot be set aside.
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
