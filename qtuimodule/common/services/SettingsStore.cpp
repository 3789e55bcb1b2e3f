#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/SettingsText.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "zu/FileLock.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <atomic>
#include <chrono>

namespace QtUI
{

namespace
{

// How long a setting waits for another process's: that one reads and writes a few hundred bytes
// and flushes them, so a holder past this is taken for a hung one.
constexpr std::chrono::seconds kLockWait{10};
constexpr std::chrono::milliseconds kLockPoll{5};

struct SettingsFile
{
    HostFolder folder;
    QString name;

    QString shownPath() const { return HostFolders::maskHomePath(folder.pathOf(name)); }
};

SettingsFile settingsFile(bool create)
{
    const QFileInfo file(SettingsStore::filePath());
    return {HostFolder(file.absolutePath(), create), file.fileName()};
}

// Logs the settings' complaint unless it is the one logged last: every read of a start meets the
// same failure. An empty one clears it, so that a failure that comes again is told again.
void complain(const QString& message)
{
    static QMutex mutex;
    static QString last;
    const QMutexLocker locker(&mutex);
    if (message == last)
        return;
    last = message;
    if (!message.isEmpty())
        logWithEcho(message);
}

// The stored values; empty when there is no file, or it was set aside. False when its read failed
// midway: it stays as it is, and nothing may be written over it.
bool storedValues(const SettingsFile& settings, SettingsValues& values)
{
    values.clear();
    const FileRead read = readFile(settings.folder, settings.name, FileBounds::settings);
    if (read.outcome == FileRead::FAILED)
    {
        complain(QStringLiteral("[ResourceHandler]: Cannot read the settings file ") + settings.shownPath() +
                 QStringLiteral(": ") + read.reason +
                 QStringLiteral("; it is left as it is and no setting is written over it"));
        return false;
    }
    complain(QString());
    if (read.outcome == FileRead::REFUSED)
        skipBrokenFile(settings.folder, settings.name, read.reason);
    if (read.outcome == FileRead::READ && !SettingsText::parse(read.bytes, values))
        skipBrokenFile(settings.folder, settings.name, QStringLiteral("not a settings file"));
    return true;
}

// The settings held alone for a read, a change and a write, through a lock file beside them that
// is opened for reading and writing, as a network home's locks need it. The wait is bounded
// (kLockWait): the lock is asked for again every kLockPoll. A file system that keeps no locks
// still stores, once said in the log.
class SettingsLock
{
public:
    explicit SettingsLock(const SettingsFile& settings)
        : name(QLatin1Char('.') + settings.name + QStringLiteral(".lock")),
          lock(settings.folder.dataFolder(), QFile::encodeName(name).toStdString(), zu::LockKind::EXCLUSIVE,
               {kLockWait, kLockPoll, {}, {}})
    {
        if (lock || lock.state().outcome == zu::LockTry::NO_LOCKS)
        {
            usable = true;
            if (!lock)
                sayOnce(QStringLiteral("[ResourceHandler]: The settings file ") + settings.shownPath() +
                        QStringLiteral(" is stored without a lock (") + reasonOf(lock) +
                        QStringLiteral("): two clients storing a setting at once may lose one of them"));
            return;
        }
        complain(QStringLiteral("[ResourceHandler]: Cannot hold the settings file ") + settings.shownPath() +
                 QStringLiteral(" to store a setting: ") + reasonOf(lock));
    }

    explicit operator bool() const { return usable; }

private:
    QString reasonOf(const zu::LockFile& held) const
    {
        return QStringLiteral("its lock ") + name + QStringLiteral(": ") +
               QString::fromLocal8Bit(held.reason().c_str());
    }
    static void sayOnce(const QString& message)
    {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            logWithEcho(message);
    }

    QString name;
    zu::LockFile lock;
    bool usable = false;
};

// The text of the values, taken only when it reads back as them.
bool layOut(const SettingsValues& values, QByteArray& text)
{
    SettingsValues readBack;
    return SettingsText::layOut(values, text) && SettingsText::parse(text, readBack) && readBack == values;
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
    SettingsValues values;
    storedValues(settingsFile(false), values);
    const auto stored = values.constFind(key);
    return stored == values.cend() || stored->isKept() ? fallback : stored->value;
}

bool SettingsStore::setValue(const QString& key, const QVariant& value)
{
    const SettingsFile settings = settingsFile(true);
    const SettingsLock lock(settings);
    SettingsValues values;
    if (!lock || !storedValues(settings, values))
        return false;
    values.insert(key, {value, QByteArray()});
    QByteArray text;
    if (!layOut(values, text))
    {
        complain(QStringLiteral("[ResourceHandler]: Cannot write the settings file ") + settings.shownPath() +
                 QStringLiteral(": the value of ") + key + QStringLiteral(" does not read back as given"));
        return false;
    }
    QString reason;
    if (!writeFile(settings.folder, settings.name, text, &reason))
    {
        complain(QStringLiteral("[ResourceHandler]: Cannot write the settings file ") + settings.shownPath() +
                 QStringLiteral(": ") + reason);
        return false;
    }
    return true;
}

void SettingsStore::removeLeftovers()
{
    const SettingsFile settings = settingsFile(false);
    if (!settings.folder)
        return;
    for (const std::string& path : zu::removeLeftoverWrites(settings.folder.dataFolder(),
                                                            QFile::encodeName(settings.name).toStdString()))
        logWithEcho(QStringLiteral("[ResourceHandler]: Removed ") +
                    HostFolders::maskHomePath(QFile::decodeName(QByteArray::fromStdString(path))) +
                    QStringLiteral(": left by a write of the settings whose writer has ended"));
}

} // namespace QtUI
