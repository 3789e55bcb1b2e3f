/*
 * Gives the host Qt-typed access to folders and files on top of the zu layer, which does the
 * actual opening, reading and writing. A folder is opened first, and entries are then addressed by
 * name inside it; names and messages are converted on the way in and out. Layer outcomes are
 * folded into the host's own results, with a reason text for refusals and failures. For a user's
 * file, the identity taken at reading is handed back when it is replaced or set aside, so that a
 * file changed in between is noticed. Files that were refused are set aside and logged rather than
 * deleted.
 */
#include "qtuimodule/common/services/UserFiles.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "zu/FileRead.h"
#include "zu/FileWrite.h"
#include "zu/FolderEntries.h"

#include <QFile>
#include <cerrno>
#include <cstring>

namespace QtUI
{

namespace
{

// The layer takes names as bytes in the file system's encoding; QFile::decodeName is the way back
// for names and paths.
std::string nameOf(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString textOf(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

QString refusalText(zu::Confinement outcome)
{
    return QString::fromStdString(zu::refusalReason(outcome));
}

QString tooLarge(qint64 bound)
{
    return QStringLiteral("larger than %1 bytes").arg(bound);
}

// The layer's words for a refusal, as the host has always given them: the refusal, or why the
// read failed.
FileRead fromLayer(zu::FileRead read, qint64 bound)
{
    // A missing file leaves this result as constructed, without a reason. Too large has no outcome
    // of its own in the host: it becomes a refusal, so skipUnreadFile treats it like one.
    FileRead result;
    switch (read.outcome)
    {
    case zu::FileRead::READ:
        result.outcome = FileRead::READ;
        break;
    case zu::FileRead::MISSING:
        break;
    case zu::FileRead::REFUSED:
        result.outcome = FileRead::REFUSED;
        result.reason = refusalText(read.refusal);
        break;
    case zu::FileRead::TOO_LARGE:
        result.outcome = FileRead::REFUSED;
        result.reason = tooLarge(bound);
        break;
    case zu::FileRead::FAILED:
        // The search runs from the end, so a ": " inside the file name does no harm: "Cannot read
        // a: b.txt: Permission denied" gives "Permission denied".
        result.outcome = FileRead::FAILED;
        // The why alone, after "Cannot read <file>: ".
        result.reason = textOf(read.error.substr(read.error.rfind(": ") + 2));
        break;
    }
    return result;
}

// The caller's reason is written only on failure; after a success it keeps what it held before.
bool reported(const zu::FileWritten& written, QString* reason)
{
    if (!written && reason)
        *reason = textOf(written.reason);
    return written.ok;
}

} // namespace

HostFolder::HostFolder(const QString& path, bool create)
    : folder(create ? zu::DataFolder::createFolder(nameOf(path)) : zu::DataFolder::openFolder(nameOf(path))),
      folderPath(path)
{
}

HostFolder HostFolder::made(const QString& path, QString* reason)
{
    zu::DataFolder opened = zu::DataFolder::createFolder(nameOf(path));
    // Saved at once, because later calls may overwrite errno. It serves only when the layer gives
    // no failure text of its own.
    const int error = errno;
    if (!opened && reason)
        *reason = QString::fromLocal8Bit(opened.failure().empty() ? std::strerror(error)
                                                                  : opened.failure().c_str());
    return HostFolder(std::move(opened), path);
}

HostFolder HostFolder::below(const QString& name, bool create) const
{
    HostFolder child;
    child.folder = folder.below(nameOf(name), create);
    // The path is joined as text whether or not the child opened, so a folder that failed can
    // still be named in messages.
    child.folderPath = pathOf(name);
    return child;
}

QString HostFolder::pathOf(const QString& name) const
{
    return folderPath + QLatin1Char('/') + name;
}

QString HostFolder::refusal() const
{
    return refusalText(folder.refusal());
}

// Links are listed without finding out where they lead, so a name returned here need not be a
// folder. The same link can also appear in files() when its suffix fits.
QStringList HostFolder::folders() const
{
    QStringList names;
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
        if (entry.kind == zu::EntryKind::FOLDER || entry.kind == zu::EntryKind::LINK)
            names << QFile::decodeName(entry.name.c_str());
    return names;
}

QStringList HostFolder::files(const QString& suffix) const
{
    QStringList names;
    for (const zu::FolderEntry& entry : zu::listFolder(folder))
    {
        const QString name = QFile::decodeName(entry.name.c_str());
        if (entry.kind != zu::EntryKind::FOLDER && name.endsWith(suffix, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

bool HostFolder::removeFile(const QString& name) const
{
    return zu::removeEntry(folder, nameOf(name));
}

bool HostFolder::rename(const QString& from, const QString& to) const
{
    return zu::renameEntry(folder, nameOf(from), nameOf(to));
}

// The failure text and the opened folder are both taken from folderWrite, so it has to be declared
// before them in the class. errno is read straight after its construction, before another call can
// change it.
FolderWrite::FolderWrite(const HostFolder& parent, const QString& stem)
    : folderWrite(parent.dataFolder(), nameOf(stem)),
      failure(folderWrite ? QString() : QString::fromLocal8Bit(std::strerror(errno))),
      opened(folderWrite.folder(), QFile::decodeName(QByteArray::fromStdString(folderWrite.folder().path())))
{
    // pathOf adds its own slash; without this cut "/data/new/" and "a" would give "/data/new//a".
    if (opened.folderPath.endsWith(QLatin1Char('/')))
        opened.folderPath.chop(1);
}

FolderWrite::Outcome FolderWrite::commit(const QString& name, QString* reason)
{
    const zu::FileWritten written = folderWrite.commit(nameOf(name));
    if (written)
        return COMMITTED;
    if (reason)
        *reason = textOf(written.reason);
    // The in-place case is tested before the error code, so it wins even when the code is EEXIST.
    // Only then does a taken name get its own answer, apart from other failures.
    return written.inPlace ? IN_PLACE : written.code == EEXIST ? NAME_TAKEN : FAILED;
}

QStringList removeLeftoverWrites(const HostFolder& folder,
                                 const std::function<bool(const QString& stem, zu::EntryKind kind)>& ours)
{
    // The layer hands over stems as bytes while the caller's test expects a QString. The reference
    // to ours is good only during this call.
    const auto wanted = [&ours](const std::string& stem, zu::EntryKind kind)
    { return ours(QFile::decodeName(QByteArray::fromStdString(stem)), kind); };
    QStringList removed;
    std::string kept;
    for (const std::string& path : zu::removeLeftoverWrites(folder.dataFolder(), wanted, &kept))
        removed << QFile::decodeName(QByteArray::fromStdString(path));
    if (!kept.empty())
        logWithEcho(QStringLiteral("[ResourceHandler]: ") +
                    HostFolders::maskHomePath(QFile::decodeName(QByteArray::fromStdString(kept))));
    return removed;
}

bool makeFolder(const QString& path)
{
    return bool(HostFolder(path, true));
}

bool removeFolderTree(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" splits into the parent "/a" and the name "b". For "/b" the slash is at 0 and the part
    // before it is empty, so the root is named outright.
    const HostFolder parent(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    return zu::removeTree(parent.dataFolder(), nameOf(path.mid(slash + 1)));
}

// Judges a file by opening it and looking at its size, without reading it; a READ result therefore
// carries no bytes. The bound itself is allowed: with a bound of 100, a file of 100 bytes passes
// and one of 101 is too large.
FileRead checkFile(const HostFolder& folder, const QString& name, qint64 bound)
{
    zu::ConfinedFile file = zu::openConfined(folder.dataFolder(), nameOf(name));
    zu::FileRead read;
    if (file.outcome == zu::Confinement::OPENED)
        read.outcome =
            file.size > static_cast<std::uint64_t>(bound) ? zu::FileRead::TOO_LARGE : zu::FileRead::READ;
    else if (file.outcome != zu::Confinement::MISSING)
        read.outcome = zu::FileRead::REFUSED;
    read.refusal = file.outcome;
    return fromLayer(std::move(read), bound);
}

FileRead readFile(const HostFolder& folder, const QString& name, qint64 bound, FileOwner owner)
{
    // Read in pieces straight into the one array the caller gets, made as large as the file looks
    // first: a file at its bound is held once, never as a second copy beside the first.
    QByteArray bytes;
    // The size is only a hint for the reservation. The read below gets the bound itself, and the
    // array still grows if the file has become longer meanwhile.
    const std::optional<zu::EntryInfo> found = zu::entryInfo(folder.dataFolder(), nameOf(name));
    if (found && found->size <= static_cast<std::uint64_t>(bound))
        bytes.reserve(static_cast<int>(found->size));
    FileRead read =
        fromLayer(zu::readPieces(folder.dataFolder(), nameOf(name),
                                 {static_cast<std::uint64_t>(bound), {}, owner == FileOwner::USER},
                                 [&bytes](const char* data, std::size_t size)
                                 { bytes.append(data, static_cast<int>(size)); }),
                  bound);
    // Pieces that arrived before a read failed or was refused are dropped, so no caller sees half
    // a file.
    if (read.outcome == FileRead::READ)
        read.bytes = std::move(bytes);
    return read;
}

// The target is derived from found, which must therefore be declared first. A real root of "/"
// becomes an empty path, so that pathOf gives "/name" and not "//name".
UserFile::UserFile(const HostFolder& folder, const QString& name)
    : found(zu::findUserFile(folder.dataFolder(), nameOf(name))), linkPath(folder.pathOf(name)),
      target(found.folder, found.folder.realRoot() == "/"
                               ? QString()
                               : QFile::decodeName(QByteArray::fromStdString(found.folder.realRoot()))),
      targetName(QFile::decodeName(QByteArray::fromStdString(found.name)))
{
    // A file standing at its own name keeps the caller's folder and name, and so the path as the
    // caller spelled it.
    if (found.outcome == zu::UserFile::AT_ITS_NAME)
    {
        target = folder;
        targetName = name;
    }
}

QString UserFile::shownPath() const
{
    const QString shown = HostFolders::maskHomePath(linkPath);
    if (!linked())
        return shown;
    return shown + QStringLiteral(" (a link to ") +
           HostFolders::maskHomePath(QFile::decodeName(QByteArray::fromStdString(found.shownTarget))) +
           QLatin1Char(')');
}

QString UserFile::refusal() const
{
    if (!refused())
        return QString();
    // Where a refused link leads; what stands at the name itself is named by the name alone.
    const QString leadsTo =
        HostFolders::maskHomePath(QFile::decodeName(QByteArray::fromStdString(found.shownTarget)));
    // Both sides are masked before they are compared, so equal paths match. The location is then
    // left out, as the caller already names it.
    if (leadsTo == HostFolders::maskHomePath(linkPath))
        return textOf(found.reason);
    return textOf(found.reason) + QStringLiteral(" (") + leadsTo + QLatin1Char(')');
}

FileRead readFile(UserFile& file, qint64 bound)
{
    std::optional<zu::FileIdentity> identity;
    zu::ConfinedFile opened = zu::openUserFile(file.found, &identity);
    QByteArray bytes;
    if (opened.outcome == zu::Confinement::OPENED && opened.size <= static_cast<std::uint64_t>(bound))
        bytes.reserve(static_cast<int>(opened.size));
    FileRead read = fromLayer(zu::readPieces(opened, nameOf(file.folder().pathOf(file.name())),
                                             {static_cast<std::uint64_t>(bound), {}, true},
                                             [&bytes](const char* data, std::size_t size)
                                             { bytes.append(data, static_cast<int>(size)); }),
                              bound);
    if (read.outcome == FileRead::READ)
        read.bytes = std::move(bytes);
    // Set after fromLayer, which builds a fresh result, and for every outcome: a file whose
    // content was refused can still be checked for changes before it is set aside.
    read.identity = identity;
    return read;
}

// False means that the file was left alone, either because no identity was taken or because
// another one stands at the name now. True means only that it was still the same file; whether it
// could be moved is told through setAside.
bool skipBrokenFileIfUnchanged(const UserFile& file, const FileRead& read, const QString& why, bool* setAside)
{
    if (!read.identity || zu::identityAt(file.folder().dataFolder(), nameOf(file.name())) != read.identity)
        return false;
    const bool moved = skipBrokenFile(file.folder(), file.name(), why);
    if (setAside)
        *setAside = moved;
    return true;
}

Replacement replaceUserFile(const UserFile& file, const std::optional<zu::FileIdentity>& read,
                            const QByteArray& bytes, QString* reason)
{
    // The identity from the earlier read goes along as the condition for replacing. A mismatch
    // comes back as CHANGED, apart from FAILED, so the caller can read again instead of giving up;
    // reason is filled in both cases.
    const zu::FileWritten written = zu::writeWhole(file.folder().dataFolder(), nameOf(file.name()),
                                                   std::string_view(bytes.constData(), bytes.size()),
                                                   zu::Access::SHARED, zu::ReplaceOnly{read});
    reported(written, reason);
    return written ? Replacement::WRITTEN : written.changed ? Replacement::CHANGED : Replacement::FAILED;
}

bool writeFile(const HostFolder& folder, const QString& name, const QByteArray& bytes, QString* reason)
{
    // The view carries the array's size, so zero bytes in the content do not end it early.
    return reported(
        zu::writeWhole(folder.dataFolder(), nameOf(name), std::string_view(bytes.constData(), bytes.size())),
        reason);
}

bool appendToFile(const HostFolder& folder, const QString& name, const QByteArray& bytes, QString* reason)
{
    return reported(
        zu::appendTo(folder.dataFolder(), nameOf(name), std::string_view(bytes.constData(), bytes.size())),
        reason);
}

QString setAside(const HostFolder& folder, const QString& name)
{
    return QFile::decodeName(QByteArray::fromStdString(zu::setAside(folder.dataFolder(), nameOf(name))));
}

bool skipBrokenFile(const HostFolder& folder, const QString& name, const QString& why)
{
    // Moving comes first because the log line states how it went: an empty name means that the
    // file is still in its place.
    const QString aside = setAside(folder, name);
    logWithEcho(
        QStringLiteral("[ResourceHandler]: Skipped ") + HostFolders::maskHomePath(folder.pathOf(name)) +
        QStringLiteral(": ") + why +
        (aside.isEmpty() ? QStringLiteral("; left where it is") : QStringLiteral("; kept as ") + aside));
    return !aside.isEmpty();
}

// Can be called after every read, since READ and missing files pass through silently. A refused
// file is moved out of the way, but a failed read says nothing about the content, so that file is
// only logged.
void skipUnreadFile(const HostFolder& folder, const QString& name, const FileRead& read)
{
    if (read.outcome == FileRead::REFUSED)
        skipBrokenFile(folder, name, read.reason);
    if (read.outcome == FileRead::FAILED)
        logWithEcho(QStringLiteral("[ResourceHandler]: Cannot read ") +
                    HostFolders::maskHomePath(folder.pathOf(name)) + QStringLiteral(": ") + read.reason +
                    QStringLiteral("; left where it is"));
}

} // namespace QtUI
