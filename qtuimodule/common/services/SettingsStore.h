#pragma once

#include <QString>
#include <QVariant>

namespace QtUI
{

// The user's settings: the file Qt's settings store keeps for the application
// ("<configuration folder>/<organisation>/<application>.conf"), in Qt's INI format. It is read
// through the one read (UserFiles.h) and parsed from those bytes in memory (SettingsText.h), so a
// read writes nothing and moves nothing; it is written whole through the one write. A link the user
// keeps at its name (a dotfile manager's) is followed to a regular file of the user's, which is read
// and replaced whole in its own folder, the link kept; a link to anything else, and another user's
// file at the name itself, found so when the name is looked at or when the file is opened, is named
// in the log and left as it is, never read, and no setting is stored over it. A file that fails its
// check (a FIFO, a device, one larger than FileBounds::settings) or is no settings file Qt wrote is
// never read: a read names it in the log and reads the settings as empty, and the next store sets
// it aside (while it is still the file found bad) and starts the settings anew. A file whose read
// fails midway stays as it is, and no setting is written over it while it does. A store replaces
// only the file it read (another put in its place since, or that one changed, is read again). Each
// complaint is logged once until a setting is stored again.
//
// A setting this process could not store is held, with what the file held of its key when the store
// failed (its value, none, or that the file could not be read, and how). While a read finds the same there,
// value() gives the held setting and the next store that succeeds writes it with its own; once a read or a
// store finds another (another writer, or the user, stored the key since, or the file became
// readable again or unreadable), the file's is the setting and the held one is forgotten: a held
// setting never overwrites what was stored after it failed. Both value() and setValue() judge by
// the same read, so what value() gives is what the next store would keep.
class SettingsStore
{
public:
    static QString filePath();

    static QVariant value(const QString& key, const QVariant& fallback = QVariant());
    // Stores the value and writes the file at once, whole (writeFile), the settings held alone
    // meanwhile (a lock file beside their name) so that another process's setting in between is
    // kept, and every setting still held goes with it. False when it could not be written: the file
    // is then as it was, the log names it and says why, and value() gives the setting as given
    // while the file keeps what it had.
    static bool setValue(const QString& key, const QVariant& value);
    // Why the last setting that could not be stored was not ("No space left on device"); empty
    // once one was stored.
    static QString lastFailure();

    // Removes what writers of the file left when they ended before their commit: a replacement
    // never renamed into place beside it (or the file it replaced, when one ended between the two
    // steps of putting it in place), and the lock file of a store that ended holding it, each once
    // its writer's lock is free (a writer in a container or on another machine sharing the folder
    // keeps it), each named in the log.
    static void removeLeftovers();
};

} // namespace QtUI
