#include "qtuimodule/common/services/SettingsStore.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace QtUI
{

namespace
{

// The name QSettings is given in a scratch folder.
const QString kCopyName = QStringLiteral("settings.conf");

struct SettingsFile
{
    HostFolder folder;
    QString name;
};

SettingsFile settingsFile(bool create)
{
    const QFileInfo file(SettingsStore::filePath());
    return {HostFolder(file.absolutePath(), create), file.fileName()};
}

// Beside the settings; in the temporary folder when the settings' folder takes no new folder
// (it is read-only), so that the settings are still read.
std::unique_ptr<ScratchFolder> scratchFor(const SettingsFile& settings)
{
    auto scratch = std::make_unique<ScratchFolder>(settings.folder, settings.name);
    if (!*scratch)
        scratch = std::make_unique<ScratchFolder>(HostFolder(QDir::tempPath()), settings.name);
    return scratch;
}

// QSettings reads some damage without a word: bytes that are no text (taken as Latin-1, a NUL
// kept), lines it swallows into the value before them (after an unclosed quote, or a line ending
// in "\") and a value without a key. It writes printable ASCII and one named key a line; text that
// is not so it did not write.
bool isLaidOutAsQSettingsDoes(const QByteArray& text, const QStringList& keys)
{
    int keyLines = 0;
    for (const QByteArray& line : text.split('\n'))
    {
        for (const char c : line)
        {
            const unsigned char byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 || byte > 0x7e) && byte != '\t' && byte != '\r')
                return false;
        }
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(';') && !trimmed.startsWith('['))
            ++keyLines;
    }
    return keyLines == keys.size() && !keys.contains(QString());
}

enum class Parsed
{
    VALUES,
    NOT_SETTINGS,
    NO_SCRATCH, // no folder to lay the text in for QSettings: nothing is known of the text
};

// What QSettings reads from the text, laid as a file in a scratch folder it has never seen (it
// keeps what it read of a path while the file's size and time stay).
Parsed parse(const QByteArray& text, const SettingsFile& settings, QVariantMap& values)
{
    const std::unique_ptr<ScratchFolder> scratch = scratchFor(settings);
    if (!*scratch || !writeFile(scratch->folder(), kCopyName, text))
        return Parsed::NO_SCRATCH;
    const QSettings copy(scratch->folder().pathOf(kCopyName), QSettings::IniFormat);
    const QStringList keys = copy.allKeys();
    if (copy.status() != QSettings::NoError || !isLaidOutAsQSettingsDoes(text, keys))
        return Parsed::NOT_SETTINGS;
    for (const QString& key : keys)
        values.insert(key, copy.value(key));
    return Parsed::VALUES;
}

// The stored values; empty when there is no file, or it was set aside. False when the file could
// not be parsed for want of a scratch folder: it stays as it is, and nothing may be written over it.
bool storedValues(const SettingsFile& settings, QVariantMap& values)
{
    const FileRead read = readFile(settings.folder, settings.name, FileBounds::settings);
    if (read.outcome == FileRead::REFUSED)
        skipBrokenFile(settings.folder, settings.name, read.reason);
    if (read.outcome != FileRead::READ)
        return true;
    switch (parse(read.bytes, settings, values))
    {
    case Parsed::VALUES:
        return true;
    case Parsed::NOT_SETTINGS:
        values.clear();
        skipBrokenFile(settings.folder, settings.name, QStringLiteral("not a settings file"));
        return true;
    case Parsed::NO_SCRATCH:
        break;
    }
    logWithEcho(QStringLiteral("[ResourceHandler]: Cannot read the settings file ") +
                HostFolders::maskHomePath(settings.folder.pathOf(settings.name)) +
                QStringLiteral(": no folder to read it in"));
    return false;
}

// QSettings lays the text of the values out in a scratch folder; the text is read back and
// taken only when QSettings reads every value back from it as given: a write that a full disk
// cuts short is not told by QSettings' status, and the cut text would take the settings' place.
bool layOut(const SettingsFile& settings, const QVariantMap& values, QByteArray& text)
{
    const std::unique_ptr<ScratchFolder> scratch = scratchFor(settings);
    if (!*scratch)
        return false;
    {
        QSettings layout(scratch->folder().pathOf(kCopyName), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            layout.setValue(value.key(), value.value());
        layout.sync();
        if (layout.status() != QSettings::NoError)
            return false;
    }
    const FileRead read = readFile(scratch->folder(), kCopyName, FileBounds::settings);
    QVariantMap readBack;
    if (read.outcome != FileRead::READ || parse(read.bytes, settings, readBack) != Parsed::VALUES ||
        readBack != values)
        return false;
    text = read.bytes;
    return true;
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
    QVariantMap values;
    storedValues(settingsFile(false), values);
    return values.value(key, fallback);
}

bool SettingsStore::setValue(const QString& key, const QVariant& value)
{
    const SettingsFile settings = settingsFile(true);
    QVariantMap values;
    if (!storedValues(settings, values))
        return false;
    values.insert(key, value);
    QByteArray text;
    return layOut(settings, values, text) && writeFile(settings.folder, settings.name, text);
}

} // namespace QtUI
