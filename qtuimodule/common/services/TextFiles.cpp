#include "qtuimodule/common/services/TextFiles.h"

#include "qtuimodule/common/services/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace QtUI
{

bool readTextFile(const QString& path, QString& output)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    // Not the locale's codec: a C locale in CI would change what is read.
    in.setCodec("UTF-8");
    output = in.readAll();
    return true;
}

bool writeTextFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << text;
    return true;
}

bool removeFileIfExists(const QString& path)
{
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + path);
    return false;
}

} // namespace QtUI
