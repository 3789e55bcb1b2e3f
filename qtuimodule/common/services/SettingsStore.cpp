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
#include <QSet>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace QtUI
{

namespace
{

// How long a setting waits for another process's: that one reads and writes a few hundred bytes
// and flushes them, so a holder past this is taken for a hung one.
constexpr std::chrono::seconds kLockWait{10};
constexpr std::chrono::milliseconds kLockPoll{5};
// How often a store reads the settings again when the file it read was replaced or changed before
// its write (the bad file it would set aside too), by a writer that takes no lock (an editor, a sync
// of the user's dotfiles).
constexpr int kStoreTries = 3;

struct SettingsFile
{
    HostFolder folder;
    QString name;
    // Why the folder could not be made; empty when it opened.
    QString notMade;

    QString shownPath() const { return HostFolders::maskHomePath(folder.pathOf(name)); }
};

SettingsFile settingsFile(bool create)
{
    const QFileInfo file(SettingsStore::filePath());
    SettingsFile settings{HostFolder(), file.fileName(), QString()};
    settings.folder =
        create ? HostFolder::made(file.absolutePath(), &settings.notMade) : HostFolder(file.absolutePath());
    return settings;
}

// The settings' complaints, each logged once until a setting is stored again: every read of a
// start meets the same failure, and so may every store while it lasts. Why the last setting was
// not stored is kept for the user's box.
struct Complaints
{
    QMutex mutex;
    QSet<QString> told;
    QString notStored;
};

Complaints& complaints()
{
    static Complaints kept;
    return kept;
}

void complain(const QString& message)
{
    Complaints& kept = complaints();
    const QMutexLocker locker(&kept.mutex);
    if (kept.told.contains(message))
        return;
    kept.told.insert(message);
    logWithEcho(message);
}

// A setting not stored: told as complain() tells it, and why kept for the user.
bool notStored(const QString& message, const QString& why)
{
    complain(message);
    Complaints& kept = complaints();
    const QMutexLocker locker(&kept.mutex);
    kept.notStored = why;
    return false;
}

// A setting not stored because the file could not be written, named with why.
bool notWritten(const QString& shownPath, const QString& why)
{
    return notStored(QStringLiteral("[ResourceHandler]: Cannot write the settings file ") + shownPath +
                         QStringLiteral(": ") + why,
                     why);
}

// A failure that comes back after this is told again.
void storedAgain()
{
    Complaints& kept = complaints();
    const QMutexLocker locker(&kept.mutex);
    kept.told.clear();
    kept.notStored.clear();
}

// The settings as a read finds them.
struct SettingsRead
{
    enum Outcome
    {
        READ,    // values holds them: none when there is no file
        BAD,     // a file that failed its check or is no settings file: why says what
        REFUSED, // another user's file at the name, or a link to anything but a file of the user's:
                 // why says what (and where a link leads)
        FAILED,  // the system failed the read midway: why says how
    };

    Outcome outcome = READ;
    SettingsValues values;
    QString why;
    // What stood at the name, for a bad file that a store sets aside.
    FileRead file;
    // Of a file not read: what stood there (the file, or the link refused at the settings' name,
    // however far it led), so that another put there since is told from it.
    std::optional<zu::FileIdentity> unread;
};

// What a read found of one key: the file unread (how, and which), or read with the key's value or
// without it.
struct KeyRead
{
    SettingsRead::Outcome outcome = SettingsRead::READ;
    std::optional<SettingsValue> value;
    std::optional<zu::FileIdentity> unread;

    bool operator==(const KeyRead& other) const
    {
        return outcome == other.outcome && value == other.value && unread == other.unread;
    }
    bool operator!=(const KeyRead& other) const { return !(*this == other); }
};

KeyRead keyRead(const SettingsRead& read, const QString& key)
{
    KeyRead found{read.outcome, std::nullopt, read.unread};
    if (const auto stored = read.values.constFind(key); stored != read.values.cend())
        found.value = *stored;
    return found;
}

// What this process set and could not store, each with what the file held of its key when the
// store failed. Each holds for the life of the process (across the restart of a new application
// cycle, as the "Settings not saved" box promises) while the file holds what it held then, and goes
// to the file with the next store that succeeds; once a read finds another value there (another
// writer stored it since) that one is the setting and the held one is forgotten.
struct HeldValue
{
    SettingsValue value;
    KeyRead over;
};

struct HeldValues
{
    QMutex mutex;
    QMap<QString, HeldValue> values;
};

HeldValues& held()
{
    static HeldValues kept;
    return kept;
}

void hold(const QString& key, const SettingsValue& value, const KeyRead& over)
{
    HeldValues& kept = held();
    const QMutexLocker locker(&kept.mutex);
    kept.values.insert(key, {value, over});
}

// The held settings that still stand over what the read found, the others forgotten.
SettingsValues heldOver(const SettingsRead& read)
{
    HeldValues& kept = held();
    const QMutexLocker locker(&kept.mutex);
    SettingsValues standing;
    for (auto value = kept.values.begin(); value != kept.values.end();)
    {
        if (keyRead(read, value.key()) != value->over)
        {
            value = kept.values.erase(value);
            continue;
        }
        standing.insert(value.key(), value->value);
        ++value;
    }
    return standing;
}

// The values a store wrote are the file's now; one held anew meanwhile stays held.
void releaseStored(const SettingsValues& stored)
{
    HeldValues& kept = held();
    const QMutexLocker locker(&kept.mutex);
    for (auto value = stored.cbegin(); value != stored.cend(); ++value)
        if (const auto found = kept.values.constFind(value.key());
            found != kept.values.cend() && found->value == value.value())
            kept.values.remove(value.key());
}

SettingsRead readSettings(UserFile& file, const SettingsFile& settings)
{
    SettingsRead result;
    result.file = readFile(file, FileBounds::settings);
    // Refused at the look or at the open alike: nothing of it read, nothing set aside.
    if (file.refused())
    {
        result.outcome = SettingsRead::REFUSED;
        result.why = file.refusal();
        result.unread =
            zu::identityAt(settings.folder.dataFolder(), QFile::encodeName(settings.name).toStdString());
        result.file = FileRead();
        return result;
    }
    result.why = result.file.reason;
    if (result.file.outcome == FileRead::FAILED)
        result.outcome = SettingsRead::FAILED;
    else if (result.file.outcome == FileRead::REFUSED)
        result.outcome = SettingsRead::BAD;
    else if (result.file.outcome == FileRead::READ && !SettingsText::parse(result.file.bytes, result.values))
    {
        result.outcome = SettingsRead::BAD;
        result.why = QStringLiteral("not a settings file");
        result.values.clear();
    }
    if (result.outcome != SettingsRead::READ)
        result.unread = result.file.identity;
    result.file.bytes.clear();
    return result;
}

// Why nothing may be stored over the settings, as the log says it: their read failed midway, their
// name is a link that is not followed, or another user's file stands there.
QString unreadMessage(const UserFile& file, const SettingsRead& read)
{
    return QStringLiteral("[ResourceHandler]: Cannot read the settings file ") + file.shownPath() +
           QStringLiteral(": ") + read.why +
           QStringLiteral("; it is left as it is and no setting is written over it");
}

// A read names what it cannot read, once, and moves nothing: a bad file is set aside only by a
// store, which holds the lock.
void tellUnread(const UserFile& file, const SettingsRead& read)
{
    if (read.outcome == SettingsRead::BAD)
        complain(QStringLiteral("[ResourceHandler]: Skipped ") + file.shownPath() + QStringLiteral(": ") +
                 read.why + QStringLiteral("; left where it is until a setting is stored"));
    else if (read.outcome != SettingsRead::READ)
        complain(unreadMessage(file, read));
}

// The settings' lock file, beside their name.
QString lockNameOf(const QString& settingsName)
{
    return QLatin1Char('.') + settingsName + QStringLiteral(".lock");
}

// The settings held alone for a read, a change and a write, through a lock file beside their
// name (beside a link the user keeps there, which every client goes through) that is opened for
// reading and writing, as a network home's locks need it. The wait is bounded (kLockWait): the
// lock is asked for again every kLockPoll. A file system that keeps no locks still stores, once
// said in the log.
class SettingsLock
{
public:
    explicit SettingsLock(const SettingsFile& settings)
        : name(lockNameOf(settings.name)),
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
        notStored(QStringLiteral("[ResourceHandler]: Cannot hold the settings file ") + settings.shownPath() +
                      QStringLiteral(" to store a setting: ") + reasonOf(lock),
                  reasonOf(lock));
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

// The setting a store is given.
struct GivenSetting
{
    QString key;
    SettingsValue value;
};

bool readsBack(const GivenSetting& given)
{
    QByteArray text;
    return layOut({{given.key, given.value}}, text);
}

QString doesNotReadBack(const GivenSetting& given)
{
    return QStringLiteral("the value of ") + given.key + QStringLiteral(" does not read back as given");
}

// Held over what the file holds of its key: as a read under the lock found it (a bad file the store
// set aside then holds nothing), or, for a store that never took the lock, as a read finds it now.
void holdOver(const SettingsRead& read, const GivenSetting& given)
{
    hold(given.key, given.value, keyRead(read, given.key));
}

void holdOverAReadNow(const GivenSetting& given)
{
    const SettingsFile unlocked = settingsFile(false);
    UserFile file(unlocked.folder, unlocked.name);
    holdOver(readSettings(file, unlocked), given);
}

// What the file holds when a try writes, which the write replaces: the settings read, or nothing
// once the bad file read is set aside.
struct Standing
{
    SettingsRead read;
    std::optional<zu::FileIdentity> file;
};

// Each setting a write did not store, held over what the file holds.
void holdEachOver(const Standing& standing, const SettingsValues& stored)
{
    for (auto set = stored.cbegin(); set != stored.cend(); ++set)
        hold(set.key(), set.value(), keyRead(standing.read, set.key()));
}

// The text of what the file holds with the settings stored laid over it.
bool layOutOver(const Standing& standing, const SettingsValues& stored, QByteArray& text)
{
    SettingsValues values = standing.read.values;
    for (auto set = stored.cbegin(); set != stored.cend(); ++set)
        values.insert(set.key(), set.value());
    return layOut(values, text);
}

// What one try of a store under the lock came to.
enum class Tried
{
    STORED,
    READ_AGAIN, // the file read was replaced or changed before the write: the next try reads it again
    NOT_STORED, // told, and the settings of the try held
};

// A bad file replaced or changed since its read is not set aside: read again, or on the last try
// told, the setting held over it.
Tried badFileChanged(const UserFile& file, const SettingsRead& read, const GivenSetting& given, bool lastTry)
{
    if (!lastTry)
        return Tried::READ_AGAIN;
    holdOver(read, given);
    notWritten(file.shownPath(), QStringLiteral("it is replaced while it is read"));
    return Tried::NOT_STORED;
}

// Nothing is stored over settings whose read failed midway or that are refused.
Tried notReadable(const UserFile& file, const SettingsRead& read, const GivenSetting& given)
{
    holdOver(read, given);
    notStored(unreadMessage(file, read), read.why);
    return Tried::NOT_STORED;
}

// The settings stored (the held ones that still stand and the given one) laid over what the file
// holds and written in place of only that file, none of them held any more; when they are not
// written, each is held over what the file holds.
Tried writeOver(const UserFile& file, const Standing& standing, const SettingsValues& stored,
                const GivenSetting& given, bool lastTry)
{
    QByteArray text;
    if (!layOutOver(standing, stored, text))
    {
        holdEachOver(standing, stored);
        notWritten(file.shownPath(), doesNotReadBack(given));
        return Tried::NOT_STORED;
    }
    QString reason;
    const Replacement written = replaceUserFile(file, standing.file, text, &reason);
    if (written == Replacement::WRITTEN)
    {
        releaseStored(stored);
        storedAgain();
        return Tried::STORED;
    }
    holdEachOver(standing, stored);
    if (written == Replacement::CHANGED && !lastTry)
        return Tried::READ_AGAIN;
    notWritten(file.shownPath(), reason);
    return Tried::NOT_STORED;
}

// One try under the lock: the settings read, a bad file set aside while it is still the file found
// bad, and the given setting written over them with the held ones that still stand.
Tried tryStore(const SettingsFile& settings, const GivenSetting& given, bool lastTry)
{
    UserFile file(settings.folder, settings.name);
    const SettingsRead read = readSettings(file, settings);
    bool setAside = false;
    if (read.outcome == SettingsRead::BAD && !skipBrokenFileIfUnchanged(file, read.file, read.why, &setAside))
        return badFileChanged(file, read, given, lastTry);
    if (read.outcome == SettingsRead::FAILED || read.outcome == SettingsRead::REFUSED)
        return notReadable(file, read, given);
    SettingsValues stored = heldOver(read);
    stored.insert(given.key, given.value);
    const Standing standing = setAside ? Standing() : Standing{read, read.file.identity};
    return writeOver(file, standing, stored, given, lastTry);
}

// Tries until a try stores or tells why not: a file replaced or changed meanwhile is read again,
// kStoreTries times at most.
bool storeUnderLock(const SettingsFile& settings, const GivenSetting& given)
{
    for (int tries = 1;; ++tries)
    {
        const Tried tried = tryStore(settings, given, tries == kStoreTries);
        if (tried != Tried::READ_AGAIN)
            return tried == Tried::STORED;
    }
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
    const SettingsFile settings = settingsFile(false);
    UserFile file(settings.folder, settings.name);
    const SettingsRead read = readSettings(file, settings);
    tellUnread(file, read);
    const SettingsValues standing = heldOver(read);
    if (const auto set = standing.constFind(key); set != standing.cend())
        return set->value;
    const auto stored = read.values.constFind(key);
    return stored == read.values.cend() || stored->isKept() ? fallback : stored->value;
}

bool SettingsStore::setValue(const QString& key, const QVariant& value)
{
    const GivenSetting given{key, {value, QByteArray()}};
    // Held only when it can be stored at all: a value that does not read back never could be.
    if (!readsBack(given))
        return notWritten(settingsFile(false).shownPath(), doesNotReadBack(given));
    const SettingsFile settings = settingsFile(true);
    if (!settings.folder)
    {
        holdOverAReadNow(given);
        return notStored(QStringLiteral("[ResourceHandler]: Cannot make the folder of the settings file ") +
                             settings.shownPath() + QStringLiteral(": ") + settings.notMade,
                         settings.notMade);
    }
    const SettingsLock lock(settings);
    if (!lock)
    {
        // The lock said why.
        holdOverAReadNow(given);
        return false;
    }
    return storeUnderLock(settings, given);
}

QString SettingsStore::lastFailure()
{
    Complaints& kept = complaints();
    const QMutexLocker locker(&kept.mutex);
    return kept.notStored;
}

void SettingsStore::removeLeftovers()
{
    const SettingsFile settings = settingsFile(false);
    if (!settings.folder)
        return;
    // Beside the settings' name, and beside the file a link the user keeps there leads to, where
    // a store through the link writes. Beside the name also the lock file of a store that ended
    // holding it, and what an earlier version's replacement of a second name at the lock file left.
    const std::string written = QFile::encodeName(settings.name).toStdString();
    const std::string lock = QFile::encodeName(lockNameOf(settings.name)).toStdString();
    std::vector<std::string> kept(2);
    std::vector<std::string> removed = zu::removeLeftoverWrites(
        settings.folder.dataFolder(),
        [&written, &lock](const std::string& stem, zu::EntryKind) { return stem == written || stem == lock; },
        &kept[0], {lock});
    const UserFile file(settings.folder, settings.name);
    if (file.linked())
        for (std::string& path : zu::removeLeftoverWrites(
                 file.folder().dataFolder(), QFile::encodeName(file.name()).toStdString(), &kept[1]))
            removed.push_back(std::move(path));
    const auto shown = [](const std::string& text)
    { return HostFolders::maskHomePath(QFile::decodeName(QByteArray::fromStdString(text))); };
    for (const std::string& path : removed)
        logWithEcho(QStringLiteral("[ResourceHandler]: Removed ") + shown(path) +
                    QStringLiteral(": left by a write of the settings whose writer has ended"));
    for (const std::string& said : kept)
        if (!said.empty())
            logWithEcho(QStringLiteral("[ResourceHandler]: ") + shown(said));
}

} // namespace QtUI
