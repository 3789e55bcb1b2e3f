#include "engine/files/ConfinedOpen.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace QXE
{

namespace
{

// As the kernel's own bound on links followed in one lookup.
constexpr int maxLinks = 40;
constexpr int stepFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

std::deque<std::string> stepsOf(const std::string& path)
{
    std::deque<std::string> steps;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        if (!step.empty() && step != ".")
            steps.push_back(step);
        start = slash + 1;
    }
    return steps;
}

ConfinedFile refused(Confinement why)
{
    ConfinedFile file;
    file.outcome = why;
    return file;
}

ConfinedFile checkedRegular(FileDescriptor descriptor)
{
    struct stat info;
    if (fstat(descriptor.get(), &info) != 0)
        return refused(Confinement::MISSING);
    if (!S_ISREG(info.st_mode))
        return refused(Confinement::NOT_REGULAR_FILE);
    ConfinedFile file;
    file.outcome = Confinement::OPENED;
    file.descriptor = std::move(descriptor);
    file.size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

// The folder's own path, as given and as the kernel resolves it: an absolute link target below
// either stays inside.
struct FolderPaths
{
    explicit FolderPaths(const std::string& folder)
    {
        char resolved[PATH_MAX];
        if (realpath(folder.c_str(), resolved))
            real = resolved;
        if (!folder.empty() && folder.front() == '/')
            for (const std::string& step : stepsOf(folder))
                given += "/" + step;
    }

    // The target's steps below the folder; false when it lies outside.
    bool below(const std::string& target, std::deque<std::string>& steps) const
    {
        for (const std::string* root : {&real, &given})
        {
            if (root->empty())
                continue;
            std::string normal;
            for (const std::string& step : stepsOf(target))
                normal += "/" + step;
            if (normal == *root || normal.rfind(*root + "/", 0) == 0)
            {
                steps = stepsOf(normal.substr(root->size()));
                return true;
            }
        }
        return false;
    }

    std::string real;
    std::string given;
};

// One openat per step from the folder, links read and resolved here so none is followed by the
// kernel: a ".." never climbs above the folder, an absolute target must lie below it.
ConfinedFile walk(const std::string& folder, int root, const std::string& name)
{
    const FolderPaths paths(folder);
    std::deque<std::string> pending = stepsOf(name);
    std::vector<FileDescriptor> parents;
    FileDescriptor current(fcntl(root, F_DUPFD_CLOEXEC, 0));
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
        FileDescriptor next(openat(current.get(), step.c_str(), stepFlags | (last ? 0 : O_DIRECTORY)));
        if (!next)
        {
            const int error = errno;
            struct stat info;
            if (fstatat(current.get(), step.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return refused(Confinement::MISSING);
            const bool link = (error == ELOOP || error == ENOTDIR) && S_ISLNK(info.st_mode);
            if (!link)
            {
                // A socket does not open at all (ENXIO), and is no regular file either.
                const bool there = error == ENXIO && !S_ISREG(info.st_mode);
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
                if (!paths.below(text, steps))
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
            return checkedRegular(std::move(next));
        parents.push_back(std::move(current));
        current = std::move(next);
    }
    // The name, or a link, ends at a folder.
    return checkedRegular(std::move(current));
}

// ENOSYS: a kernel before 5.6; EPERM: a sandbox that filters the call.
bool kernelLacksOpenat2(int error)
{
    return error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG;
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
    default:
        return "";
    }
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
    const FileDescriptor root(
        open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!root)
        return refused(Confinement::MISSING);
    if (way == ResolveWay::KERNEL_WHERE_AVAILABLE)
    {
        open_how how{};
        how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        FileDescriptor opened(
            static_cast<int>(syscall(SYS_openat2, root.get(), name.c_str(), &how, sizeof how)));
        if (opened)
            return checkedRegular(std::move(opened));
        // EXDEV: the kernel refuses every absolute link, also one into the folder, and the
        // walk tells them apart; ELOOP: too many links, or a magic one, which the walk refuses;
        // ENXIO: a socket, which the walk names.
        const int error = errno;
        if (error != EXDEV && error != ELOOP && error != ENXIO && !kernelLacksOpenat2(error))
            return refused(Confinement::MISSING);
    }
    return walk(folder, root.get(), name);
}

} // namespace QXE
