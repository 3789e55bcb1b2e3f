#include "zu/ConfinedOpen.h"

#include "src/FileChecks.h"
#include "src/NameSteps.h"
#include "src/OpenedFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zu
{

using detail::joined;
using detail::stepsOf;

namespace
{

// As the kernel's own bound on links followed in one lookup.
constexpr int maxLinks = 40;
constexpr int stepFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// What the last step of a name must be.
enum class Wanted
{
    REGULAR_FILE,
    FOLDER
};

ConfinedFile refused(Confinement why)
{
    ConfinedFile file;
    file.outcome = why;
    return file;
}

ConfinedFile checked(FileDescriptor descriptor, Wanted wanted)
{
    struct stat info;
    if (fstat(descriptor.get(), &info) != 0)
        return refused(Confinement::MISSING);
    if (wanted == Wanted::FOLDER ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return refused(Confinement::NOT_REGULAR_FILE);
    return detail::openedFile(std::move(descriptor), info);
}

// The target's steps below the folder; false when it lies outside.
bool below(const DataFolder& folder, const std::string& target, std::deque<std::string>& steps)
{
    for (const std::string* root : {&folder.realRoot(), &folder.givenRoot()})
    {
        if (root->empty())
            continue;
        const std::string normal = joined(stepsOf(target));
        if (normal == *root || normal.rfind(*root + "/", 0) == 0)
        {
            steps = stepsOf(normal.substr(root->size()));
            return true;
        }
    }
    return false;
}

// One openat per step from the folder, links read and resolved here so none is followed by the
// kernel: a ".." never climbs above the folder, an absolute target must lie below it.
ConfinedFile walk(const DataFolder& folder, const std::string& name, Wanted wanted)
{
    std::deque<std::string> pending = stepsOf(name);
    std::vector<FileDescriptor> parents;
    FileDescriptor current(fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!current)
        return refused(Confinement::MISSING);
    int links = 0;
    while (!pending.empty())
    {
        const std::string step = pending.front();
        pending.pop_front();
        if (step == "..")
        {
            if (parents.empty())
                return refused(Confinement::LINK_OUTSIDE);
            current = std::move(parents.back());
            parents.pop_back();
            continue;
        }
        const bool last = pending.empty();
        const bool folderStep = !last || wanted == Wanted::FOLDER;
        FileDescriptor next(openat(current.get(), step.c_str(), stepFlags | (folderStep ? O_DIRECTORY : 0)));
        if (!next)
        {
            const int error = errno;
            struct stat info;
            if (fstatat(current.get(), step.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return refused(Confinement::MISSING);
            const bool link = (error == ELOOP || error == ENOTDIR) && S_ISLNK(info.st_mode);
            if (!link)
            {
                // A socket does not open at all (ENXIO), and is no regular file either; nor is
                // what stands where a folder is wanted.
                const bool there = (error == ENXIO && !S_ISREG(info.st_mode)) ||
                                   (error == ENOTDIR && last && wanted == Wanted::FOLDER);
                return refused(there ? Confinement::NOT_REGULAR_FILE : Confinement::MISSING);
            }
            if (++links > maxLinks)
                return refused(Confinement::MISSING);
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = readlinkat(current.get(), step.c_str(), target.data(), PATH_MAX);
            if (length < 0)
            {
                // Replaced since it was looked at: the step is taken again.
                pending.push_front(step);
                continue;
            }
            const std::string text(target.data(), static_cast<std::size_t>(length));
            std::deque<std::string> steps = stepsOf(text);
            if (!text.empty() && text.front() == '/')
            {
                if (!below(folder, text, steps))
                    return refused(Confinement::LINK_OUTSIDE);
                while (!parents.empty())
                {
                    current = std::move(parents.back());
                    parents.pop_back();
                }
            }
            pending.insert(pending.begin(), steps.begin(), steps.end());
            continue;
        }
        if (last)
            return checked(std::move(next), wanted);
        parents.push_back(std::move(current));
        current = std::move(next);
    }
    // The name, or a link, ends at the folder or one below it.
    return checked(std::move(current), wanted);
}

// ENOSYS: a kernel before 5.6; EPERM: a sandbox that filters the call.
bool kernelLacksOpenat2(int error)
{
    return error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG;
}

ConfinedFile openEntry(const DataFolder& folder, const std::string& name, ResolveWay way, Wanted wanted)
{
    if (!name.empty() && name.front() == '/')
        return refused(Confinement::ABSOLUTE_PATH);
    for (const std::string& step : stepsOf(name))
        if (step == "..")
            return refused(Confinement::PARENT_STEP);
    if (!folder)
        return refused(folder.refusal());
    if (name.empty() && wanted == Wanted::REGULAR_FILE)
        return refused(Confinement::MISSING);
    if (way == ResolveWay::KERNEL_WHERE_AVAILABLE)
    {
        open_how how{};
        how.flags =
            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (wanted == Wanted::FOLDER ? O_DIRECTORY : 0);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const std::string path = name.empty() ? "." : name;
        FileDescriptor opened(
            static_cast<int>(syscall(SYS_openat2, folder.descriptor(), path.c_str(), &how, sizeof how)));
        if (opened)
            return checked(std::move(opened), wanted);
        // EXDEV: the kernel refuses every absolute link, also one into the folder, and the
        // walk tells them apart; ELOOP: too many links, or a magic one, which the walk refuses;
        // ENXIO: a socket, ENOTDIR: no folder where one is wanted, which the walk names.
        const int error = errno;
        if (error != EXDEV && error != ELOOP && error != ENXIO && error != ENOTDIR &&
            !kernelLacksOpenat2(error))
            return refused(Confinement::MISSING);
    }
    return walk(folder, name, wanted);
}

// The path the kernel gives an open folder.
std::string realPathOf(int descriptor)
{
    std::vector<char> target(PATH_MAX + 1);
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target.data(), PATH_MAX);
    return length > 0 ? joined(stepsOf(std::string(target.data(), static_cast<std::size_t>(length)))) : "";
}

std::string withSlash(const std::string& path)
{
    return path.empty() || path.back() == '/' ? path : path + "/";
}

// A folder that did not open because one on its way could not be made: errno says why the
// outermost of them could not (EROFS, ENOSPC, EIO, EACCES), not that the open then found nothing.
void keepWhyNotMade(bool opened, int refused)
{
    if (!opened && refused != 0 && errno == ENOENT)
        errno = refused;
}

// A made folder's name on the disk before anything is written in it: a file flushed there would
// be lost with the folder in a power cut. Empty, or why not.
std::string flushedAfterMaking(const DataFolder& parent, const std::string& made)
{
    if (parent && detail::flushed(parent.descriptor()))
        return "";
    const int error = errno;
    return "cannot flush " + parent.path() + " after making " + made + ": " + std::strerror(error);
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string refusalReason(Confinement outcome)
{
    switch (outcome)
    {
    case Confinement::ABSOLUTE_PATH:
        return "an absolute path leads outside the data folder";
    case Confinement::PARENT_STEP:
        return "a \"..\" step leads outside the data folder";
    case Confinement::LINK_OUTSIDE:
        return "a link leads outside the data folder";
    case Confinement::NOT_REGULAR_FILE:
        return "not a regular file";
    case Confinement::LINKED_NAME:
        return "a file written in place or read as the user's own may not be a link or have a second name";
    default:
        return "";
    }
}

DataFolder DataFolder::openFolder(const std::string& path)
{
    DataFolder folder;
    folder.path_ = withSlash(path);
    if (path.empty())
        return folder;
    auto descriptor = std::make_shared<FileDescriptor>(::open(path.c_str(), folderFlags));
    if (!*descriptor)
        return folder;
    folder.descriptor_ = std::move(descriptor);
    folder.real_ = realPathOf(folder.descriptor());
    if (!path.empty() && path.front() == '/')
        folder.given_ = joined(stepsOf(path));
    folder.refusal_ = Confinement::OPENED;
    return folder;
}

DataFolder DataFolder::createFolder(const std::string& path, int* created)
{
    // The outermost first; existing or uncreatable folders are passed over, the open reports what
    // matters.
    int refused = 0;
    for (std::size_t slash = 0;;)
    {
        slash = path.find('/', slash + 1);
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0)
            refused = refused != 0 || errno == EEXIST ? refused : errno;
        else if (!prefix.empty())
        {
            if (created)
                ++*created;
            const std::size_t last = prefix.find_last_of('/');
            const std::string parent = last == std::string::npos ? "." : prefix.substr(0, last + 1);
            const std::string failure = flushedAfterMaking(openFolder(parent), prefix);
            if (!failure.empty())
                return unflushed(path, failure);
        }
        if (slash == std::string::npos)
            break;
    }
    DataFolder folder = openFolder(path);
    keepWhyNotMade(bool(folder), refused);
    return folder;
}

DataFolder DataFolder::below(const std::string& name, bool create, int* created) const
{
    DataFolder folder;
    const std::string relative = joined(stepsOf(name));
    folder.path_ = path_ + withSlash(relative.empty() ? relative : relative.substr(1));
    ConfinedFile opened = openEntry(*this, name, ResolveWay::KERNEL_WHERE_AVAILABLE, Wanted::FOLDER);
    if (opened.outcome == Confinement::MISSING && create && *this)
    {
        // The outermost missing folder first, each reached from this one again.
        const std::deque<std::string> steps = stepsOf(name);
        std::string prefix;
        int refused = 0;
        for (const std::string& step : steps)
        {
            const DataFolder parent = prefix.empty() ? *this : below(prefix);
            prefix += (prefix.empty() ? "" : "/") + step;
            if (!parent)
                break;
            if (mkdirat(parent.descriptor(), step.c_str(), 0777) != 0)
            {
                refused = refused != 0 || errno == EEXIST ? refused : errno;
                continue;
            }
            if (created)
                ++*created;
            const std::string failure = flushedAfterMaking(parent, path_ + prefix);
            if (!failure.empty())
                return unflushed(folder.path_, failure);
        }
        opened = openEntry(*this, name, ResolveWay::KERNEL_WHERE_AVAILABLE, Wanted::FOLDER);
        keepWhyNotMade(opened.outcome != Confinement::MISSING, refused);
    }
    folder.refusal_ = opened.outcome;
    if (opened.outcome != Confinement::OPENED)
        return folder;
    folder.descriptor_ = std::make_shared<FileDescriptor>(std::move(opened.descriptor));
    folder.real_ = realPathOf(folder.descriptor());
    if (!given_.empty())
        folder.given_ = given_ + joined(stepsOf(name));
    return folder;
}

DataFolder DataFolder::unflushed(const std::string& path, const std::string& failure)
{
    DataFolder folder;
    folder.path_ = withSlash(path);
    folder.failure_ = failure;
    return folder;
}

ConfinedFile openConfined(const DataFolder& folder, const std::string& name, ResolveWay way)
{
    return openEntry(folder, name, way, Wanted::REGULAR_FILE);
}

ConfinedFile openConfined(const std::string& folder, const std::string& name, ResolveWay way)
{
    if (!name.empty() && name.front() == '/')
        return refused(Confinement::ABSOLUTE_PATH);
    for (const std::string& step : stepsOf(name))
        if (step == "..")
            return refused(Confinement::PARENT_STEP);
    if (name.empty())
        return refused(Confinement::MISSING);
    return openConfined(DataFolder::openFolder(folder.empty() ? "/" : folder), name, way);
}

} // namespace zu
