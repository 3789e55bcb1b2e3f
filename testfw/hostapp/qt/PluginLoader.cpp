#include "testfw/hostapp/qt/PluginLoader.h"

#include "zu/Formatter.h"
#include "zu/Log.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLibrary>

bool isPluginFileName(const QString& absolutePath)
{
    const bool library = absolutePath.endsWith(QLatin1String(".dll")) ||
                         absolutePath.endsWith(QLatin1String(".so")) ||
                         absolutePath.endsWith(QLatin1String(".dylib"));
    const QString baseName = QFileInfo(absolutePath).fileName().section(QLatin1Char('.'), 0, 0);
    return library && !baseName.endsWith(QLatin1String("_d"));
}

unsigned loadPlugins(const QString& folder)
{
    unsigned count = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = info.absoluteFilePath();
        if (info.isDir() || !isPluginFileName(path))
            continue;
        // Never unloaded: the QLibrary goes, the library stays.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (library.load())
        {
            zu::log::dispatch(zu::log::INFO, zu::format("%s sucessfully loaded", path.toStdString()));
            ++count;
        }
        else
        {
            zu::log::dispatch(zu::log::WARN, zu::format("failed to load: %s", path.toStdString()));
        }
    }
    return count;
}
