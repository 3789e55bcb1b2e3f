#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/SettingsText.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/file.h>
#include <thread>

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

// The settings' folder held alone for a read, a change and a write, through flock on the folder's
// own descriptor, which leaves nothing on the disk and goes with the process. The wait is bounded
// (kLockWait): the lock is asked for again every kLockPoll.
class FolderLock
{
public:
    explicit FolderLock(const SettingsFile& settings) : descriptor(settings.folder.dataFolder().descriptor())
    {
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline)
            {
                complain(QStringLiteral("[ResourceHandler]: Cannot hold the folder of the settings file ") +
                         settings.shownPath() + QStringLiteral(" to store a setting: ") +
                         (error == EWOULDBLOCK ? QStringLiteral("another process keeps it")
                                               : QString::fromLocal8Bit(std::strerror(error))));
                return;
            }
            std::this_thread::sleep_for(kLockPoll);
        }
        held = descriptor >= 0;
    }
    ~FolderLock()
    {
        if (held)
            ::flock(descriptor, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    explicit operator bool() const { return held; }

private:
    int descriptor;
    bool held = false;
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
    const FolderLock lock(settings);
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
    const std::string name = QFile::encodeName(settings.name).toStdString();
    if (settings.folder)
    {
        zu::removeLeftoverWrites(settings.folder.dataFolder(), name);
        // The folders in which an earlier version let QSettings parse copies of the file.
        zu::removeLeftoverScratchFolders(settings.folder.dataFolder(), name);
    }
    // Where those copies went when the settings' folder took no new folder.
    zu::removeLeftoverScratchFolders(HostFolder(QDir::tempPath()).dataFolder(), name);
}

} // namespace QtUI
