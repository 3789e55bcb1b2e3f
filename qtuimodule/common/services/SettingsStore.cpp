#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/UserFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace QtUI
{

namespace
{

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

QVariantMap storedValues()
{
    const std::unique_ptr<QSettings> settings = openChecked();
    QVariantMap values;
    for (const QString& key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// QSettings lays the text of the values out, in a file of its own beside the settings, which is
// read back under a name it never saw (it keeps what it wrote) and taken only when every value
// reads back as given: a write that a full disk cuts short is not told by QSettings' status, and
// the cut file would take the settings' place.
bool layOut(const HostFolder& folder, const QString& name, const QVariantMap& values, QByteArray& text)
{
    static std::atomic<int> counter{0};
    const QString stem = QLatin1Char('.') + name + QLatin1Char('.') +
                         QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.') +
                         QString::number(++counter);
    const QString written = stem + QStringLiteral(".layout");
    const QString readBack = stem + QStringLiteral(".check");
    bool complete = false;
    {
        QSettings layout(folder.pathOf(written), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            layout.setValue(value.key(), value.value());
        layout.sync();
        complete = layout.status() == QSettings::NoError;
    }
    if (complete && folder.rename(written, readBack))
    {
        QSettings check(folder.pathOf(readBack), QSettings::IniFormat);
        complete = check.status() == QSettings::NoError && check.allKeys().size() == values.size();
        for (auto value = values.cbegin(); complete && value != values.cend(); ++value)
            complete = check.value(value.key()) == value.value();
        const FileRead read = readFile(folder, readBack, FileBounds::settings);
        complete = complete && read.outcome == FileRead::READ;
        text = read.bytes;
    }
    folder.removeFile(written);
    folder.removeFile(readBack);
    return complete;
}

// QSettings keeps what it read of a file while the file's size and time (in milliseconds) stay:
// the new file's time is set past the old one's, so that the next read takes it.
void outdateWhatQSettingsRead(const HostFolder& folder, const QString& name, const struct stat& old)
{
    const int descriptor = folder.dataFolder().descriptor();
    const QByteArray file = QFile::encodeName(name);
    struct stat replaced;
    if (fstatat(descriptor, file.constData(), &replaced, AT_SYMLINK_NOFOLLOW) != 0 ||
        replaced.st_mtim.tv_sec != old.st_mtim.tv_sec ||
        replaced.st_mtim.tv_nsec / 1000000 != old.st_mtim.tv_nsec / 1000000)
        return;
    timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
    times[1].tv_nsec = (old.st_mtim.tv_nsec / 1000000 + 1) * 1000000;
    if (times[1].tv_nsec >= 1000000000)
    {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000;
    }
    utimensat(descriptor, file.constData(), times, AT_SYMLINK_NOFOLLOW);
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
    const HostFolder folder(file.absolutePath(), true);
    QVariantMap values = storedValues();
    values.insert(key, value);
    QByteArray text;
    if (!layOut(folder, file.fileName(), values, text))
        return false;
    struct stat old = {};
    fstatat(folder.dataFolder().descriptor(), QFile::encodeName(file.fileName()).constData(), &old,
            AT_SYMLINK_NOFOLLOW);
    if (!writeFile(folder, file.fileName(), text))
        return false;
    outdateWhatQSettingsRead(folder, file.fileName(), old);
    return true;
}

} // namespace QtUI
