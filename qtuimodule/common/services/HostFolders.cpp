/*
 * Works out the host's folders once, in the constructor, from the path of the program file. The
 * program's own folder decides where plugins and output lie, and the remaining paths are built on
 * the output folder. The time comparisons read the program file's modification time anew at each
 * call.
 */
#include "qtuimodule/common/services/HostFolders.h"

#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace QtUI
{

namespace
{
QString cleaned(const QString& path)
{
    return QDir::cleanPath(path);
}

QString userDataFolder()
{
    // The location depends on the organization and application names, so these must be set before
    // a HostFolders is constructed.
    return QDir::fromNativeSeparators(
               QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) +
           QLatin1Char('/');
}
} // namespace

HostFolders::HostFolders(const QString& applicationFilePath) : applicationFile(applicationFilePath)
{
    const QString appFolder = cleaned(QFileInfo(applicationFilePath).absolutePath());
    if (appFolder.endsWith(QLatin1String("MacOS")))
    {
        plugins = appFolder + QStringLiteral("/../Resources") + QStringLiteral("/plugins");
        output = userDataFolder();
    }
    else if (appFolder.endsWith(QLatin1String("bin")))
    {
        // A program in "/opt/app/bin" gets plugins in "/opt/app/plugins" and output in
        // "/opt/app/output", once cleaned() has resolved the "..".
        plugins = appFolder + QStringLiteral("/../plugins");
        output = appFolder + QStringLiteral("/../output");
    }
    else
    {
        plugins = appFolder + QStringLiteral("/plugins");
        output = userDataFolder();
    }

    synchronized = cleaned(output + QStringLiteral("/synchronized"));
    // A failure is only reported; the paths are still set and construction goes on.
    if (!makeFolder(synchronized))
        printError(QStringLiteral("[Resourcehandler]: Cannot create sync directory path: ") + synchronized);

    config = cleaned(synchronized + QStringLiteral("/config"));
    data = cleaned(synchronized + QStringLiteral("/data"));
    output = cleaned(output);
    plugins = cleaned(plugins);
    makeFolder(output);

    results = cleaned(output + QStringLiteral("/results"));
    logs = cleaned(output + QStringLiteral("/logs"));
    localization = synchronized + QLatin1Char('/') + QStringLiteral("localization");
}

QDateTime HostFolders::applicationTimestamp() const
{
    return QFileInfo(applicationFile).lastModified();
}

bool HostFolders::isNewerThanProgram(const QString& path) const
{
    const QFileInfo info(path);
    // A missing file counts as not newer, and so does one with exactly the program's time.
    return info.exists() && info.lastModified() > applicationTimestamp();
}

QString HostFolders::maskHomePath(const QString& text)
{
    const QString home = QDir::fromNativeSeparators(QDir::homePath());
    // A home at the root would turn every separator into "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return text;
    QString masked = text;
    // Replaces each occurrence, not just a leading one: with home "/home/user", "/home/user/logs"
    // becomes "~/logs".
    return masked.replace(home, QStringLiteral("~"), Qt::CaseSensitive);
}

} // namespace QtUI
