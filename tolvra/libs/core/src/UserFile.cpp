/*
 * Finds and opens a file the user named, following links by hand so that a refusal can say what
 * the link led to. findUserFile walks from link to link until it reaches an entry that is none,
 * and leaves in UserFile the folder and last name to open, or a reason for refusing. openUserFile
 * takes that result, opens the name without following links and checks kind and owner again on the
 * descriptor, because the entry can change between the two calls. It writes a late refusal back
 * into the same UserFile.
 */
#include "zu/UserFile.h"

#include "src/FileChecks.h"
#include "src/OpenedFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zu
{

namespace
{

// As the kernel's own bound on links followed in one lookup.
constexpr int maxLinksFollowed = 40;

std::string kindLedTo(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no regular file";
}

UserFile refusedLink(UserFile found, const std::string& leadsTo)
{
    found.outcome = UserFile::REFUSED;
    found.reason = "it is a link to " + leadsTo;
    return found;
}

// Root's may be the user's: a home a system manages.
bool ofAnotherUser(const struct stat& info)
{
    // With an effective user of 1000, files of 1000 and 0 pass and one of 1001 does not.
    return info.st_uid != geteuid() && info.st_uid != 0;
}

// Another user's file at the name itself, refused as a link to one is.
UserFile refusedAsAnotherUsers(UserFile found)
{
    found.outcome = UserFile::REFUSED;
    found.reason = "it is a file of another user";
    return found;
}

// One name of a folder, no path: what openat takes without leaving the folder.
bool isOneName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool readLink(const DataFolder& folder, const std::string& name, std::string& target)
{
    std::vector<char> text(PATH_MAX + 1);
    // readlinkat writes no terminator, so the target is taken by the returned length.
    const ssize_t length = readlinkat(folder.descriptor(), name.c_str(), text.data(), PATH_MAX);
    if (length < 0)
        return false;
    target.assign(text.data(), static_cast<std::size_t>(length));
    return true;
}

// The path of an open folder as messages give it: as the kernel resolves it, else as it was given.
std::string shownFolder(const DataFolder& folder)
{
    const std::string& real = folder.realRoot();
    return real.empty() ? folder.path() : real == "/" ? real : real + "/";
}

} // namespace

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // Device and inode alone would miss a file rewritten in place, so size, modification time to
    // the nanosecond and owner must agree too.
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           owner == other.owner;
}

std::optional<FileIdentity> identityAt(const DataFolder& folder, const std::string& name)
{
    struct stat info;
    // A link is described itself, not what it leads to; a closed folder or a failed lookup gives
    // no identity.
    if (!folder || fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return detail::identityOf(info);
}

UserFile findUserFile(const DataFolder& folder, const std::string& name)
{
    UserFile found;
    const std::size_t slash = name.rfind('/');
    found.folder = slash == std::string::npos ? folder : folder.below(name.substr(0, slash));
    found.name = slash == std::string::npos ? name : name.substr(slash + 1);
    found.shownTarget = folder.path() + name;
    // links counts the links followed so far: 0 means the entry is the one the user named, which
    // decides between a plain result and a refusal worded as a link's.
    for (int links = 0;; ++links)
    {
        struct stat info;
        // A missing entry under the user's own name is not refused here but left for openUserFile
        // to report; after a link it means the link dangles.
        if (!found.folder || !isOneName(found.name) ||
            fstatat(found.folder.descriptor(), found.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return links == 0 ? found : refusedLink(found, "nothing");
        if (!S_ISLNK(info.st_mode))
        {
            // Another kind than a regular file is not refused here when named directly;
            // openUserFile finds that out.
            if (links == 0)
                return ofAnotherUser(info) ? refusedAsAnotherUsers(found) : found;
            if (!S_ISREG(info.st_mode))
                return refusedLink(found, kindLedTo(info.st_mode));
            if (ofAnotherUser(info))
                return refusedLink(found, "a file of another user");
            found.outcome = UserFile::LINKED;
            return found;
        }
        std::string target;
        // Forty links may be followed; an entry that is still a link after them is refused, which
        // also ends a loop of links.
        if (links == maxLinksFollowed)
            return refusedLink(found, "a chain of more than " + std::to_string(maxLinksFollowed) + " links");
        if (!readLink(found.folder, found.name, target))
            return refusedLink(found, "nothing");
        // The target's folder, relative to the link's own as the kernel resolves it, links on its
        // way followed; then its last name, looked at as the link's was.
        const std::size_t cut = target.rfind('/');
        // The slash stays with the folder part, so "/a" splits into "/" and "a" and the root is
        // not lost. A target without a slash stays in the link's own folder.
        const std::string into = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
        found.name = cut == std::string::npos ? target : target.substr(cut + 1);
        if (!into.empty())
        {
            // For a link in /home/u to "../conf/a", path is "/home/u/../conf/"; once that folder
            // is open, shownTarget becomes its resolved form, "/home/conf/a".
            const std::string path = into.front() == '/' ? into : shownFolder(found.folder) + into;
            found.folder = DataFolder::openFolder(path);
            found.shownTarget = path + found.name;
            if (!found.folder)
                return refusedLink(found, errno == ENOENT || errno == ENOTDIR
                                              ? std::string("nothing")
                                              : "a folder that does not open (" +
                                                    std::string(std::strerror(errno)) + ")");
        }
        // Targets ending in a slash, "." or ".." leave no last name that could be a file.
        if (!isOneName(found.name))
            return refusedLink(found, "a folder");
        found.shownTarget = shownFolder(found.folder) + found.name;
    }
}

// Opens what findUserFile found. On a refusal file carries the reason and the result has no
// descriptor; identity, when given, is reset first so that no earlier value survives an early
// return.
ConfinedFile openUserFile(UserFile& file, std::optional<FileIdentity>* identity)
{
    ConfinedFile opened;
    if (identity)
        identity->reset();
    if (file.outcome == UserFile::REFUSED)
        return opened;
    if (!file.folder)
    {
        // A folder that carries no refusal of its own, yet is not open, counts as missing.
        opened.outcome =
            file.folder.refusal() == Confinement::OPENED ? Confinement::MISSING : file.folder.refusal();
        return opened;
    }
    if (!isOneName(file.name))
        return opened;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOFOLLOW makes a link
    // put at the name since the search fail with ELOOP.
    FileDescriptor descriptor(openat(file.folder.descriptor(), file.name.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!descriptor)
    {
        // A link that stands there now, a socket, which does not open at all, another user's file
        // the user may not open, or nothing.
        const int error = errno;
        // The open's errno is already saved, as this lookup and the next may overwrite it.
        if (identity)
            *identity = identityAt(file.folder, file.name);
        struct stat info;
        const bool found =
            fstatat(file.folder.descriptor(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        // ELOOP is tested first, since the entry now there is the new link and its kind or owner
        // would give a misleading reason. Errors that none of these cases explains become an
        // outcome of the open and leave file unchanged.
        if (error == ELOOP && file.outcome == UserFile::LINKED)
            file = refusedLink(std::move(file), "a link made while it was read");
        else if (error == ELOOP)
        {
            file.outcome = UserFile::REFUSED;
            file.reason = "it became a link while it was read";
        }
        else if (file.outcome == UserFile::LINKED && error == ENOENT)
            file = refusedLink(std::move(file), "nothing");
        else if (file.outcome == UserFile::LINKED && found && !S_ISREG(info.st_mode))
            file = refusedLink(std::move(file), kindLedTo(info.st_mode));
        else if (file.outcome == UserFile::LINKED && found && ofAnotherUser(info))
            file = refusedLink(std::move(file), "a file of another user");
        else if (found && ofAnotherUser(info))
            file = refusedAsAnotherUsers(std::move(file));
        else
            opened.outcome = detail::outcomeOfOpenError(error);
        return opened;
    }
    struct stat info;
    if (fstat(descriptor.get(), &info) != 0)
        return opened;
    // Taken from the descriptor, so it describes the file actually opened even if the name has
    // been given to another since.
    if (identity)
        *identity = detail::identityOf(info);
    // A folder or a FIFO opens for reading without error, so the kind must be checked here. For a
    // link either fault is a refusal; for a direct name only a foreign owner is, and another kind
    // is reported as NOT_REGULAR_FILE.
    if (file.outcome == UserFile::LINKED && !S_ISREG(info.st_mode))
        file = refusedLink(std::move(file), kindLedTo(info.st_mode));
    else if (file.outcome == UserFile::LINKED && ofAnotherUser(info))
        file = refusedLink(std::move(file), "a file of another user");
    else if (ofAnotherUser(info))
        file = refusedAsAnotherUsers(std::move(file));
    else if (!S_ISREG(info.st_mode))
        opened.outcome = Confinement::NOT_REGULAR_FILE;
    else
        return detail::openedFile(std::move(descriptor), info);
    return opened;
}

} // namespace zu
