/*
 * Lists, inspects, removes and renames entries below an open DataFolder, using names relative to
 * it. The operations that take a name first go through placeOf, which splits it into the open
 * parent folder and the last step; the "at" system calls then act on that step relative to the
 * parent's descriptor, so no full path is resolved again. Failures go through failed, which fills
 * the optional message and leaves the cause in errno. That errno is part of the contract between
 * the functions here: setAside decides from it whether to try another name.
 */
#include "zu/FolderEntries.h"

#include "src/FileChecks.h"
#include "src/Leftovers.h"
#include "src/NameSteps.h"
#include "src/Place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zu
{

namespace detail
{

// Gives an empty Place for a name that is refused: no open folder, no steps, a leading slash or a
// ".." step. Callers test the Place before they use its descriptor.
Place placeOf(const DataFolder& folder, const std::string& name)
{
    const std::deque<std::string> steps = detail::stepsOf(name);
    if (!folder || steps.empty() || (!name.empty() && name.front() == '/'))
        return {};
    // Each step is checked, not just the first: "a/../../b" would otherwise climb out of the
    // folder.
    for (const std::string& step : steps)
        if (step == "..")
            return {};
    const std::size_t slash = name.find_last_of('/');
    // A name without a slash sits directly in the folder, so the folder itself is the parent.
    if (slash == std::string::npos)
        return {folder, steps.back()};
    // For "a/b/c" the parent is the folder at "a/b" and the last step is "c". The parent can
    // itself be refused, and removeEntry reads the reason from it.
    return {folder.below(name.substr(0, slash)), steps.back()};
}

} // namespace detail

using detail::Place;
using detail::placeOf;

namespace
{

// Shared by the ScratchFolder constructor and removeLeftoverScratchFolders: the cleanup finds only
// folders with this ending, so both must keep using the same one.
const std::string scratchEnd = ".scratch";

// Returns false in every case, so callers can write "return failed(...)". The code comes in by
// value, because building the message may change errno; errno is set from it last.
bool failed(std::string* error, const std::string& what, const std::string& path, int code)
{
    if (error)
        *error = "Cannot " + what + " " + path + ": " + std::strerror(code);
    errno = code;
    return false;
}

// Reports LINK only when the mode was read without following links, as both callers do with
// AT_SYMLINK_NOFOLLOW.
EntryKind kindOf(mode_t mode)
{
    return S_ISREG(mode)   ? EntryKind::FILE
           : S_ISDIR(mode) ? EntryKind::FOLDER
           : S_ISLNK(mode) ? EntryKind::LINK
                           : EntryKind::OTHER;
}

// The order is whatever readdir gives. A folder that can't be opened yields an empty list, the
// same result as an empty folder.
std::vector<FolderEntry> entriesOf(int descriptor)
{
    std::vector<FolderEntry> entries;
    // A descriptor of its own: a listing moves the descriptor's position.
    const int listed = openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return entries;
    // On success the stream owns the descriptor and closedir closes both; on failure the
    // descriptor is still ours and must be closed by hand.
    DIR* listing = fdopendir(listed);
    if (!listing)
    {
        ::close(listed);
        return entries;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
    while (const dirent* entry = readdir(listing))
    {
        // Copied, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        EntryKind kind = entry->d_type == DT_REG   ? EntryKind::FILE
                         : entry->d_type == DT_DIR ? EntryKind::FOLDER
                         : entry->d_type == DT_LNK ? EntryKind::LINK
                                                   : EntryKind::OTHER;
        // Some file systems don't fill in the type, so the entry is looked at itself. One that
        // can't be read, for instance because it has gone since, is left out.
        if (entry->d_type == DT_UNKNOWN)
        {
            struct stat info;
            if (fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = kindOf(info.st_mode);
        }
        entries.push_back({name, kind});
    }
    return entries;
}

// Everything below the open folder, depth first; false at the first name that stays.
bool emptied(int descriptor)
{
    // The whole list is read before the first removal, so deleting doesn't disturb the reading. A
    // name added afterwards isn't seen; removing the folder above it then fails because it isn't
    // empty.
    for (const FolderEntry& entry : entriesOf(descriptor))
    {
        if (entry.kind == EntryKind::FOLDER)
        {
            // O_NOFOLLOW keeps the descent inside the tree if the folder has been replaced by a
            // link since it was listed.
            FileDescriptor below(openat(descriptor, entry.name.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            // A folder that can't be opened isn't given up yet: the removal below still succeeds
            // if it is empty.
            if (below && !emptied(below.get()))
                return false;
            // ENOENT means that someone else has removed it already, which is the wanted result.
            if (unlinkat(descriptor, entry.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return false;
        }
        else if (unlinkat(descriptor, entry.name.c_str(), 0) != 0 && errno != ENOENT)
            return false;
    }
    return true;
}

// EINVAL: a file system without the flag; ENOSYS: a kernel without the call; EPERM: a sandbox that
// filters it.
bool renameCannotRefuse(int error)
{
    return error == EINVAL || error == ENOSYS || error == EPERM;
}

} // namespace

std::vector<FolderEntry> listFolder(const DataFolder& folder)
{
    return folder ? entriesOf(folder.descriptor()) : std::vector<FolderEntry>();
}

std::optional<EntryInfo> entryInfo(const DataFolder& folder, const std::string& name)
{
    const Place place = placeOf(folder, name);
    struct stat info;
    // A link is described itself, not what it points to. A refused name and a failed look both
    // give nullopt.
    if (!place || fstatat(place.parent.descriptor(), place.last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return EntryInfo{kindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::uint64_t>(info.st_nlink), info.st_mtim};
}

// Removes a single entry that is no folder: unlinkat without AT_REMOVEDIR refuses folders. A name
// that is already gone counts as success.
bool removeEntry(const DataFolder& folder, const std::string& name, std::string* error)
{
    const Place place = placeOf(folder, name);
    // A folder on the way that is missing leaves nothing there either.
    if (!place && place.parent.refusal() == Confinement::MISSING && folder)
        return true;
    if (!place)
        return failed(error, "remove", folder.path() + name, EINVAL);
    if (unlinkat(place.parent.descriptor(), place.last.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    return failed(error, "remove", folder.path() + name, errno);
}

bool removeTree(const DataFolder& folder, const std::string& name, std::string* error)
{
    const std::string path = folder.path() + name;
    const Place place = placeOf(folder, name);
    if (!place)
        return failed(error, "remove", path, EINVAL);
    const int at = place.parent.descriptor();
    // O_DIRECTORY and O_NOFOLLOW make the open fail for a file or a link, so getting a descriptor
    // means that the name is a real folder.
    FileDescriptor below(
        openat(at, place.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!below)
    {
        if (errno == ENOENT)
            return true;
        // A link or a file at the name goes as itself.
        return removeEntry(folder, name, error);
    }
    // Contents go first, because AT_REMOVEDIR takes only an empty folder.
    if (!emptied(below.get()))
        return failed(error, "remove", path, errno);
    if (unlinkat(at, place.last.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return failed(error, "remove", path, errno);
    return true;
}

// Replaces an entry that already stands at the target, as renameat does; renameAside is the
// variant that refuses a taken name.
bool renameEntry(const DataFolder& folder, const std::string& from, const std::string& to, std::string* error)
{
    const Place source = placeOf(folder, from);
    const Place target = placeOf(folder, to);
    if (!source || !target)
        return failed(error, "rename", folder.path() + from, EINVAL);
    if (renameat(source.parent.descriptor(), source.last.c_str(), target.parent.descriptor(),
                 target.last.c_str()) != 0)
        return failed(error, "rename", folder.path() + from, errno);
    // The new name on the disk: a power cut now keeps it.
    if (!detail::flushed(target.parent.descriptor()))
    {
        // Here the rename has already happened, and false only says that it may not outlast a
        // power cut. The code is kept aside because appending to the message may change errno
        // after failed has set it.
        const int code = errno;
        failed(error, "rename", folder.path() + from, code);
        if (error)
            *error += detail::notDurable;
        errno = code;
        return false;
    }
    return true;
}

bool renameAside(const DataFolder& folder, const std::string& from, const std::string& to, std::string* error)
{
    const Place source = placeOf(folder, from);
    const Place target = placeOf(folder, to);
    if (!source || !target)
        return failed(error, "rename", folder.path() + from, EINVAL);
    // These descriptors and pointers borrow from source and target, which must stay alive until
    // the last call.
    const int at = source.parent.descriptor();
    const int into = target.parent.descriptor();
    const char* first = source.last.c_str();
    const char* second = target.last.c_str();
    // The kernel checks the target and renames in one step. Only an error that says the flag or
    // the call isn't available leads on to the other ways.
    if (renameat2(at, first, into, second, RENAME_NOREPLACE) == 0)
        return true;
    if (!renameCannotRefuse(errno))
        return failed(error, "rename", folder.path() + from, errno);
    // A second name made where none may stand (linkat never replaces), then the first removed.
    if (linkat(at, first, into, second, 0) == 0)
    {
        if (unlinkat(at, first, 0) == 0)
            return true;
        // The file must not stay under two names, so the new one is withdrawn. The code is saved
        // first, since that unlinkat may change errno.
        const int code = errno;
        unlinkat(into, second, 0);
        return failed(error, "rename", folder.path() + from, code);
    }
    // A taken target or a missing source is a final answer. Other errors go on, such as EPERM,
    // which linkat gives for a folder.
    if (errno == EEXIST || errno == ENOENT)
        return failed(error, "rename", folder.path() + from, errno);
    // A file system without second names: a look, then the rename.
    struct stat info;
    // Links aren't followed, so even a link that points nowhere counts as a taken name.
    if (fstatat(into, second, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(error, "rename", folder.path() + from, EEXIST);
    if (renameat(at, first, into, second) != 0)
        return failed(error, "rename", folder.path() + from, errno);
    return true;
}

// Returns the new name, or an empty string when nothing was moved.
std::string setAside(const DataFolder& folder, const std::string& name)
{
    // A folder is no file that could be half written or hold a read up: it stays.
    const auto info = entryInfo(folder, name);
    if (!info || info->kind == EntryKind::FOLDER)
        return std::string();
    // For "a.json" the names tried are "a.json.broken", "a.json.2.broken" and so on up to
    // "a.json.99.broken". Only EEXIST moves on to the next; another error would meet each name
    // alike.
    for (int attempt = 1; attempt < 100; ++attempt)
    {
        const std::string aside =
            attempt == 1 ? name + ".broken" : name + "." + std::to_string(attempt) + ".broken";
        if (renameAside(folder, name, aside))
            return aside;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

ScratchFolder::ScratchFolder(const DataFolder& parent, const std::string& stem)
    : working_(std::make_unique<detail::WorkingFolder>(parent, stem, scratchEnd, 0700))
{
}

// Defined here because unique_ptr needs the complete WorkingFolder to delete it.
ScratchFolder::~ScratchFolder() = default;

ScratchFolder::operator bool() const
{
    return bool(*working_);
}

const DataFolder& ScratchFolder::folder() const
{
    return working_->folder();
}

std::vector<std::string> removeLeftoverScratchFolders(const DataFolder& parent, const std::string& stem)
{
    // Both the stem and the kind must match, so a plain file with the scratch ending, or a folder
    // made for another stem, stays.
    return detail::removeLeftoversOf(parent, scratchEnd,
                                     [&stem](const std::string& madeFor, EntryKind kind)
                                     { return madeFor == stem && kind == EntryKind::FOLDER; });
}

} // namespace zu
