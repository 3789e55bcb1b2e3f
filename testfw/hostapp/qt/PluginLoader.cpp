/*
 * Walks the plug-in folder recursively and loads each file whose name isPluginFileName accepts. A
 * library that fails to load is logged and skipped, so one bad file does not stop the rest; the
 * count covers successful loads only.
 */
#include "testfw/hostapp/qt/PluginLoader.h"

#include "zu/ConfinedOpen.h"
#include "zu/FolderEntries.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <QFileInfo>
#include <QLibrary>

bool isPluginFileName(const QString& absolutePath)
{
    const bool library = absolutePath.endsWith(QLatin1String(".dll")) ||
                         absolutePath.endsWith(QLatin1String(".so")) ||
                         absolutePath.endsWith(QLatin1String(".dylib"));
    // Only the file name up to its first dot is tested for "_d": "a.b_d.so" gives "a" and is
    // taken, "a_d.b.so" gives "a_d" and is not. Folder names play no part.
    const QString baseName = QFileInfo(absolutePath).fileName().section(QLatin1Char('.'), 0, 0);
    return library && !baseName.endsWith(QLatin1String("_d"));
}

namespace
{

// Loads every plug-in below the folder, its folders too, as listed through the file layer.
unsigned loadPluginsBelow(const zu::DataFolder& folder)
{
    unsigned count = 0;
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
    {
        if (entry.kind == zu::EntryKind::FOLDER)
        {
            count += loadPluginsBelow(folder.below(entry.name));
            continue;
        }
        const QString path = QString::fromStdString(folder.path() + entry.name);
        if (!isPluginFileName(path))
            continue;
        // Never unloaded: the QLibrary goes, the library stays.
        QLibrary library(path);
        // Must be set before load(): it makes the library's symbols available to libraries loaded
        // after it.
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

} // namespace

unsigned loadPlugins(const QString& folder)
{
    return loadPluginsBelow(zu::DataFolder::openFolder(QFileInfo(folder).absoluteFilePath().toStdString()));
}
