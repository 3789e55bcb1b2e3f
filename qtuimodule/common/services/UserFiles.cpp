#include "qtuimodule/common/services/UserFiles.h"

#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI
{

namespace
{

std::string nameOf(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refusalText(QXE::Confinement outcome)
{
    return QString::fromStdString(QXE::refusalReason(outcome));
}

QString tooLarge(qint64 bound)
{
    return QStringLiteral("larger than %1 bytes").arg(bound);
}

// Every entry of the folder with its kind, in directory order.
template <typename Visit> void listEntries(const QXE::DataFolder& folder, Visit visit)
{
    if (!folder)
        return;
    // A descriptor of its own: a listing moves the descriptor's position.
    const int descriptor = openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    DIR* listing = fdopendir(descriptor);
    if (!listing)
    {
        ::close(descriptor);
        return;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
    while (const dirent* entry = readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char kind = entry->d_type;
        if (kind == DT_UNKNOWN)
        {
            struct stat info;
            if (fstatat(folder.descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        visit(QFile::decodeName(entry->d_name), kind);
    }
}

bool failure(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

// Whether the write's file opened; why not otherwise (openError: errno as the open left it).
bool writeOpened(const QXE::ConfinedWrite& write, int openError, QString* reason)
{
    return write.outcome == QXE::Confinement::OPENED ||
           failure(reason, write.outcome == QXE::Confinement::MISSING ? systemReason(openError)
                                                                      : refusalText(write.outcome));
}

bool writeAll(int descriptor, const QByteArray& bytes, QString* reason)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0)
    {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(reason, systemReason(written < 0 ? errno : ENOSPC));
        data += written;
        left -= written;
    }
    return true;
}

// The descriptor's data on the disk, then closed: a full disk may only show here.
bool flushAndClose(QXE::FileDescriptor& descriptor, QString* reason)
{
    // EINVAL: a file system that keeps nothing to flush.
    if (fsync(descriptor.get()) != 0 && errno != EINVAL)
        return failure(reason, systemReason(errno));
    return ::close(descriptor.release()) == 0 || failure(reason, systemReason(errno));
}

// Never over an earlier file set aside; where the file system cannot say so in the rename, a look
// first.
bool renamedAside(int folder, const std::string& name, const std::string& aside)
{
    if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    struct stat info;
    if (fstatat(folder, aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return renameat(folder, name.c_str(), folder, aside.c_str()) == 0;
}

FileRead refusedRead(const QString& reason)
{
    FileRead read;
    read.outcome = FileRead::REFUSED;
    read.reason = reason;
    return read;
}

FileRead openChecked(const HostFolder& folder, const QString& name, qint64 bound, QXE::ConfinedFile& file)
{
    file = QXE::openConfined(folder.dataFolder(), nameOf(name));
    if (file.outcome == QXE::Confinement::MISSING)
        return FileRead();
    if (file.outcome != QXE::Confinement::OPENED)
        return refusedRead(refusalText(file.outcome));
    if (file.size > static_cast<std::uint64_t>(bound))
        return refusedRead(tooLarge(bound));
    FileRead read;
    read.outcome = FileRead::READ;
    return read;
}

} // namespace

HostFolder::HostFolder(const QString& path, bool create)
    : folder(create ? QXE::DataFolder::createFolder(nameOf(path))
                    : QXE::DataFolder::openFolder(nameOf(path))),
      folderPath(path)
{
}

HostFolder HostFolder::below(const QString& name, bool create) const
{
    HostFolder child;
    child.folder = folder.below(nameOf(name), create);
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

QStringList HostFolder::folders() const
{
    QStringList names;
    listEntries(folder,
                [&names](const QString& name, unsigned char kind)
                {
                    if (kind == DT_DIR || kind == DT_LNK)
                        names << name;
                });
    return names;
}

QStringList HostFolder::files(const QString& suffix) const
{
    QStringList names;
    listEntries(folder,
                [&names, &suffix](const QString& name, unsigned char kind)
                {
                    if (kind != DT_DIR && name.endsWith(suffix, Qt::CaseInsensitive))
                        names << name;
                });
    return names;
}

bool HostFolder::removeEmptyFolder(const QString& name) const
{
    return folder && unlinkat(folder.descriptor(), nameOf(name).c_str(), AT_REMOVEDIR) == 0;
}

bool HostFolder::removeFile(const QString& name) const
{
    return folder && (unlinkat(folder.descriptor(), nameOf(name).c_str(), 0) == 0 || errno == ENOENT);
}

bool HostFolder::rename(const QString& from, const QString& to) const
{
    return folder &&
           renameat(folder.descriptor(), nameOf(from).c_str(), folder.descriptor(), nameOf(to).c_str()) == 0;
}

bool makeFolder(const QString& path)
{
    return bool(HostFolder(path, true));
}

bool removeFolderTree(const QString& path)
{
    return QDir(path).removeRecursively();
}

FileRead checkFile(const HostFolder& folder, const QString& name, qint64 bound)
{
    QXE::ConfinedFile file;
    return openChecked(folder, name, bound, file);
}

FileRead readFile(const HostFolder& folder, const QString& name, qint64 bound)
{
    QXE::ConfinedFile file;
    FileRead read = openChecked(folder, name, bound, file);
    if (read.outcome != FileRead::READ)
        return read;
    // The file may grow while it is read: one byte past the bound is enough to know.
    read.bytes.resize(static_cast<int>(file.size));
    qint64 total = 0;
    for (;;)
    {
        if (total == read.bytes.size())
            read.bytes.resize(static_cast<int>(std::min<qint64>(bound + 1, total + 64 * 1024)));
        if (total == read.bytes.size())
            return refusedRead(tooLarge(bound));
        const ssize_t got = ::read(file.descriptor.get(), read.bytes.data() + total,
                                   static_cast<size_t>(read.bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refusedRead(systemReason(errno));
        if (got == 0)
            break;
        total += got;
    }
    read.bytes.truncate(static_cast<int>(total));
    return read;
}

bool writeFile(const HostFolder& folder, const QString& name, const QByteArray& bytes, QString* reason)
{
    QXE::ConfinedWrite write(folder.dataFolder(), nameOf(name), QXE::ConfinedWrite::REPLACE);
    return writeOpened(write, errno, reason) && writeAll(write.descriptor.get(), bytes, reason) &&
           flushAndClose(write.descriptor, reason) &&
           (write.commit() || failure(reason, systemReason(errno)));
}

bool appendToFile(const HostFolder& folder, const QString& name, const QByteArray& bytes, QString* reason)
{
    QXE::ConfinedWrite write(folder.dataFolder(), nameOf(name), QXE::ConfinedWrite::APPEND);
    return writeOpened(write, errno, reason) && writeAll(write.descriptor.get(), bytes, reason) &&
           (::close(write.descriptor.release()) == 0 || failure(reason, systemReason(errno)));
}

QString setAside(const HostFolder& folder, const QString& name)
{
    // A folder is no file that could be half written or hold a read up: it stays.
    struct stat info;
    if (!folder ||
        (fstatat(folder.dataFolder().descriptor(), nameOf(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode)))
        return QString();
    for (int attempt = 1; attempt < 100; ++attempt)
    {
        const QString aside = attempt == 1 ? name + QStringLiteral(".broken")
                                           : name + QStringLiteral(".%1.broken").arg(attempt);
        if (renamedAside(folder.dataFolder().descriptor(), nameOf(name), nameOf(aside)))
            return aside;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

void skipBrokenFile(const HostFolder& folder, const QString& name, const QString& why)
{
    const QString aside = setAside(folder, name);
    logWithEcho(
        QStringLiteral("[ResourceHandler]: Skipped ") + HostFolders::maskHomePath(folder.pathOf(name)) +
        QStringLiteral(": ") + why +
        (aside.isEmpty() ? QStringLiteral("; left where it is") : QStringLiteral("; kept as ") + aside));
}

} // namespace QtUI
