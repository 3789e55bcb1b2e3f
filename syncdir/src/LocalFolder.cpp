#include "syncdir/src/LocalFolder.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace syncdir
{

namespace
{

// As the transfers read: one block a read.
constexpr std::size_t readBlockSize = 8192;

std::string reasonOf(int error)
{
    return std::strerror(error);
}

// What stands at name in the folder, links not followed; false when nothing does.
bool entryAt(const zu::DataFolder& folder, const std::string& name, struct stat& info)
{
    return fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A plain file of its own: regular, and no second name through which it could be another's.
bool isOwnRegularFile(int descriptor)
{
    struct stat info;
    return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

} // namespace

LocalFolder::LocalFolder(const fs::path& target, bool create)
    : root(create ? zu::DataFolder::createFolder(target.string())
                  : zu::DataFolder::openFolder(target.string())),
      path(target)
{
}

zu::DataFolder LocalFolder::folderOf(const fs::path& relative, bool create) const
{
    zu::DataFolder current = root;
    fs::path reached = path;
    for (const fs::path& step : relative.parent_path())
    {
        reached /= step;
        struct stat info;
        if (create && current && entryAt(current, step.string(), info) && S_ISLNK(info.st_mode))
            unlinkat(current.descriptor(), step.c_str(), 0);
        current = current.below(step.string(), create);
        if (!current && create)
            throw std::runtime_error("cannot create folder: " + reached.string() +
                                     (current.refusal() == zu::Confinement::MISSING
                                          ? std::string()
                                          : ": " + zu::refusalReason(current.refusal())));
        if (!current)
            return current;
    }
    return current;
}

std::int64_t LocalFolder::sizeOf(const fs::path& relative) const
{
    const zu::DataFolder folder = folderOf(relative, false);
    struct stat info;
    if (!folder || !entryAt(folder, relative.filename().string(), info) || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::int64_t LocalFolder::feed(const fs::path& relative, Poco::DigestEngine& engine, std::int64_t limit) const
{
    return feedFile(folderOf(relative, false), relative.filename().string(), engine, limit);
}

std::int64_t feedFile(const zu::DataFolder& folder, const std::string& name, Poco::DigestEngine& engine,
                      std::int64_t limit)
{
    struct stat info;
    // A link is never taken for the file: the sync replaces it.
    if (!folder || !entryAt(folder, name, info) || S_ISLNK(info.st_mode))
        return -1;
    zu::ConfinedFile file = zu::openConfined(folder, name);
    if (file.outcome != zu::Confinement::OPENED)
        return -1;
    std::array<char, readBlockSize> buffer;
    std::int64_t total = 0;
    while (total <= limit)
    {
        const ssize_t n = ::read(file.descriptor.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        engine.update(buffer.data(), static_cast<unsigned>(n));
        total += n;
    }
    return total;
}

void LocalFolder::remove(const fs::path& relative) const
{
    const zu::DataFolder folder = folderOf(relative, false);
    if (folder && unlinkat(folder.descriptor(), relative.filename().c_str(), 0) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove file: " + (path / relative).string() + ": " +
                                 reasonOf(errno));
}

PartialFile::PartialFile(const zu::DataFolder& folder, const fs::path& path, bool append)
    : folder(folder), path(path), name(path.filename().string())
{
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    struct stat info;
    // Only a regular file of its own is written to; anything else at the name goes first.
    if (entryAt(folder, name, info) && !(S_ISREG(info.st_mode) && info.st_nlink == 1))
        removeBeside(folder, name);
    descriptor = zu::FileDescriptor(
        openat(folder.descriptor(), name.c_str(), flags | (append ? O_APPEND : O_TRUNC), 0666));
    if (descriptor && !isOwnRegularFile(descriptor.get()))
    {
        // Swapped since it was looked at: a fresh file of our own, or nothing.
        descriptor = zu::FileDescriptor();
        removeBeside(folder, name);
        descriptor = zu::FileDescriptor(openat(folder.descriptor(), name.c_str(), flags | O_EXCL, 0666));
    }
    if (!descriptor)
        throw std::runtime_error("cannot open file for writing: " + path.string());
}

void PartialFile::write(const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor.get(), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error("cannot write file: " + path.string());
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void PartialFile::close()
{
    if (::close(descriptor.release()) != 0)
        throw std::runtime_error("cannot write file: " + path.string());
}

void PartialFile::placeAs(const std::string& localName)
{
    renameBeside(folder, name, localName, path);
}

void renameBeside(const zu::DataFolder& folder, const std::string& from, const std::string& to,
                  const fs::path& path)
{
    if (renameat(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str()) != 0)
        throw std::runtime_error("cannot rename file: " + path.string() + ": " + reasonOf(errno));
}

void removeBeside(const zu::DataFolder& folder, const std::string& name)
{
    unlinkat(folder.descriptor(), name.c_str(), 0);
}

} // namespace syncdir
