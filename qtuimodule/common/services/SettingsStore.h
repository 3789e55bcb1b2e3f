#pragma once

#include <QString>
#include <QVariant>

namespace QtUI
{

// The user's settings: the file Qt's settings store keeps for the application
// ("<configuration folder>/<organisation>/<application>.conf"), in Qt's INI format. It is read
// through the one read (UserFiles.h) and parsed from those bytes in memory (SettingsText.h), so a
// read writes nothing; it is written whole through the one write. A file that fails its check (a
// FIFO, a device, a link leading out of its folder, one larger than FileBounds::settings) or is no
// settings file Qt wrote is set aside and the settings start empty: it is never read, also when it
// cannot be set aside. A file whose read fails midway stays as it is, and no setting is written
// over it while it does.
class SettingsStore
{
public:
    static QString filePath();

    static QVariant value(const QString& key, const QVariant& fallback = QVariant());
    // Stores the value and writes the file at once, whole (writeFile), the settings' folder held
    // alone meanwhile so that another process's setting in between is kept. False when it could
    // not be written: the file is then as it was, and the log names it and says why.
    static bool setValue(const QString& key, const QVariant& value);

    // Removes what writers of the file left when they ended before their commit: a replacement
    // never renamed into place beside it, once its writer's lock is free (a writer in a container
    // or on another machine sharing the folder keeps it), each named in the log.
    static void removeLeftovers();
};

} // namespace QtUI
