#include "qtuimodule/common/services/TextFiles.h"

#include "qtuimodule/common/services/Logger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace QtUI
{

namespace
{

bool isResource(const QString& path)
{
    return path.startsWith(QLatin1String(":/")) || path.startsWith(QLatin1String("qrc:"));
}

} // namespace

bool readTextFile(const QString& path, QString& output, qint64 bound)
{
    if (isResource(path))
    {
        QByteArray bytes;
        if (!readResource(path, bytes))
            return false;
        output = textOf(bytes);
        return true;
    }
    const QFileInfo file(path);
    const HostFolder folder(file.absolutePath());
    const FileRead read = readFile(folder, file.fileName(), bound, FileOwner::BUNDLE);
    skipUnreadFile(folder, file.fileName(), read);
    if (read.outcome != FileRead::READ)
        return false;
    output = textOf(read.bytes);
    return true;
}

// The program's own data, compiled into it: the one place the host opens a file by its name.
bool readResource(const QString& path, QByteArray& bytes)
{
    if (!isResource(path))
        return false;
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    bytes = resource.readAll();
    return true;
}

QString textOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    // Not the locale's codec: a C locale in CI would change what is read.
    in.setCodec("UTF-8");
    return in.readAll();
}

bool removeFileIfExists(const QString& path)
{
    const QFileInfo file(path);
    const HostFolder folder(file.absolutePath());
    // A folder that does not open holds no file.
    if (!folder || folder.removeFile(file.fileName()))
        return true;
    printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + path);
    return false;
}

} // namespace QtUI
