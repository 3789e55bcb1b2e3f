#pragma once

#include "qtuimodule/common/services/UserFiles.h"

#include <QByteArray>
#include <QString>

namespace QtUI
{

// The host's text files (descriptors, dictionaries, the compare export: the synchronised
// bundle's) are UTF-8; a byte-order mark still decides when there is one. A compiled-in resource
// (":/") is read as it is; a file on the disk is checked first (UserFiles.h), and one that fails the
// check is set aside and reads as missing.
bool readTextFile(const QString& path, QString& output, qint64 bound = FileBounds::text);
// The bytes of a compiled-in resource (":/"); false when the program holds none of that name.
bool readResource(const QString& path, QByteArray& bytes);
// The text of a file's bytes, read as readTextFile reads it.
QString textOf(QByteArray bytes);
// True when the file is gone afterwards, also when it never existed. A link is removed itself.
bool removeFileIfExists(const QString& path);

} // namespace QtUI
