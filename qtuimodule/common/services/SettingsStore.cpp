#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/UserFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace QtUI
{

namespace
{

// The lock file QSettings takes beside the file while it writes: it holds a few short lines.
constexpr qint64 lockFileBound = 64 * 1024;

// The file is checked (and a bad one set aside) before QSettings reads it, which it does as it is
// made. Only this file is read: no organisation-wide or system-wide file beside it.
std::unique_ptr<QSettings> openChecked()
{
    const QFileInfo file(SettingsStore::filePath());
    const HostFolder folder(file.absolutePath());
    const FileRead checked = checkFile(folder, file.fileName(), FileBounds::settings);
    if (checked.outcome == FileRead::REFUSED)
        skipBrokenFile(folder, file.fileName(), checked.reason);
    auto settings = std::make_unique<QSettings>(file.filePath(), QSettings::IniFormat);
    if (settings->status() == QSettings::FormatError)
    {
        settings.reset();
        skipBrokenFile(folder, file.fileName(), QStringLiteral("not a settings file"));
        settings = std::make_unique<QSettings>(file.filePath(), QSettings::IniFormat);
    }
    return settings;
}

} // namespace

QString SettingsStore::filePath()
{
    // Where QSettings puts the application's file of the user's scope.
    QString organisation = QCoreApplication::organizationName();
    if (organisation.isEmpty())
        organisation = QStringLiteral("Unknown Organization");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           organisation + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".conf");
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback)
{
    return openChecked()->value(key, fallback);
}

bool SettingsStore::setValue(const QString& key, const QVariant& value)
{
    const QFileInfo file(filePath());
    const HostFolder folder(file.absolutePath());
    const QString lock = file.fileName() + QStringLiteral(".lock");
    if (checkFile(folder, lock, lockFileBound).outcome == FileRead::REFUSED)
        skipBrokenFile(folder, lock, QStringLiteral("not a lock file"));
    const std::unique_ptr<QSettings> settings = openChecked();
    settings->setValue(key, value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace QtUI
