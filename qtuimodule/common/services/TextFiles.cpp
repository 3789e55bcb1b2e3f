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

QString decodedText(QIODevice& device)
{
    QTextStream in(&device);
    // Not the locale's codec: a C locale in CI would change what is read.
    in.setCodec("UTF-8");
    return in.readAll();
}

} // namespace

bool readTextFile(const QString& path, QString& output, qint64 bound)
{
    if (isResource(path))
    {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        output = decodedText(resource);
        return true;
    }
    const QFileInfo file(path);
    const HostFolder folder(file.absolutePath());
    const FileRead read = readFile(folder, file.fileName(), bound);
    if (read.outcome == FileRead::REFUSED)
        skipBrokenFile(folder, file.fileName(), read.reason);
    if (read.outcome != FileRead::READ)
        return false;
    output = textOf(read.bytes);
    return true;
}

QString textOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return decodedText(buffer);
}

bool removeFileIfExists(const QString& path)
{
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    printError(QStringLiteral("[ResourceHandler]: Cannot delete file: ") + path);
    return false;
}

} // namespace QtUI
