#pragma once

#include <QString>

namespace QtUI
{

// The host's text files (descriptors, dictionaries, results) are UTF-8; a
// byte-order mark still decides when there is one.
bool readTextFile(const QString& path, QString& output);
bool writeTextFile(const QString& path, const QString& text);
// True when the file is gone afterwards, also when it never existed.
bool removeFileIfExists(const QString& path);

} // namespace QtUI
